// Reading one run of the real program back from its relay trace.

#pragma once

#include <gtest/gtest.h>

#include "launch.h"

constexpr DWORD kPatience = 60000;  // milliseconds for any one wait
constexpr const wchar_t* kCaption = L"Orlavine completed!";

// What one traced walk did.
struct Walk {
  std::vector<DWORD> visited;  // every process id passed to OpenProcess
  std::vector<bool> opened;    // parallel to visited: whether it opened
  std::vector<DWORD> trimmed;  // those that opened and were trimmed
  size_t end = 0;              // the index of the first call after the walk
};

// Checks that the calls begin with exactly the shape of one run's start:
// the DLL search limited to the system folder, then one walk: the
// snapshot, its first entry, then for each entry an open with the
// set-quota right, and for each handle obtained a trim and one close of
// that handle, then the next entry into the same record, until the list
// ends, and last the close of the snapshot.
::testing::AssertionResult ReadWalk(const std::vector<TracedCall>& calls,
                                    Walk* walk);

bool Has(const std::vector<DWORD>& ids, DWORD id);

// One silent run of the real program, read back once it has ended.
struct SilentRun {
  DWORD processId = 0;
  DWORD exitCode = 0;
  std::vector<TracedCall> calls;
  Walk walk;
};

// Runs the real program with COMMANDLINE, waits for it to end by itself,
// and reads its walk; fails if it does not end or the walk is not whole.
// The calls come from Wine's relay trace where there is one, and else (on
// Windows) from the injector, which sees every call as the debugger.
::testing::AssertionResult RunToItsEnd(const std::wstring& commandLine,
                                       SilentRun* run);

// The tests of the real program.
class RealRun : public ::testing::Test {};
