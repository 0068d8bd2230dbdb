// A scripted stand-in for the platform calls, for the unit tests.
//
// The code under test is instantiated with FakeOs.  Every call is written
// to a log as one line of text ("OpenProcess(0x100,0,42)"), so a test can
// state the whole conversation with the platform as a list of lines.  What
// each call answers comes from the FakeWorld that the test sets up.

#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

  std::vector<std::string> log;
  size_t nextStep = 0;
  // Every record the walk passed, and whether its dwSize was 296 each time.
  std::vector<const PROCESSENTRY32*> records;
  bool recordSizeAlwaysRight = true;

  // A snapshot of these entries whose every process can be opened; the
  // handle of process N is 0x1000 + N.
  static FakeWorld Listing(std::vector<DWORD> processIds);
};

struct FakeOs {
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

// Formats a log line the way FakeOs writes them.
std::string Call(const char* name, std::vector<unsigned long> args = {});
