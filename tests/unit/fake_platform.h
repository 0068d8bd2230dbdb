// A scripted stand-in for the platform calls, for the unit tests.
//
// The code under test is instantiated with FakeOs.  Every call it makes is
// recorded as a Call (calls.h), the record that the injector makes of the
// real program, so that a test compares it with the same tables (runs.h).
// What each call answers comes from the FakeWorld of the test, which the
// fixture FakeTest installs for the test's length.

#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "calls.h"
#include "platform.h"

struct FakeWorld {
  // What CreateToolhelp32Snapshot gives.
  HANDLE snapshot = reinterpret_cast<HANDLE>(0x5000);
  // One step per call of Process32First, then Process32Next: the result,
  // and the process id written into the record when that result is 1.
  // Calls past the end of the list give 0, as at the end of a snapshot.
  struct Step {
    BOOL result;
    DWORD processId;
  };
  std::vector<Step> steps;
  // Processes that can be opened, with the handle each open gives.
  std::map<DWORD, HANDLE> openable;
  BOOL trimResult = TRUE;
  const wchar_t* commandLine = L"Orlavine.exe";

  std::vector<Call> calls;
  size_t nextStep = 0;
  // The record's dwSize at each call of Process32First or Process32Next.
  std::vector<DWORD> recordSizes;

  // A snapshot of these entries whose every process can be opened; the
  // handle of process N is 0x1000 + N.
  static FakeWorld Listing(std::vector<DWORD> processIds);
};

struct FakeOs {
  // The world of the test under way; FakeTest sets it.
  static FakeWorld* world;

  static HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
  static BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry);
  static BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry);
  static HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
  static BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum,
                                       SIZE_T maximum);
  static BOOL CloseHandle(HANDLE handle);
  static LPWSTR GetCommandLineW();
  static int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption,
                         UINT style);
};

// The base of every unit test fixture: the test's own world, installed
// before the test and taken away after it.
class FakeTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeOs::world = &world_; }
  void TearDown() override { FakeOs::world = nullptr; }
  void Use(FakeWorld world) { world_ = std::move(world); }
  const std::vector<Call>& calls() const { return world_.calls; }

  FakeWorld world_;
};
