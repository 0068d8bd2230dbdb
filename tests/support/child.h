// Starting programs with exact command lines, waiting for them and reading
// how they ended; and the tests' helper process, in both widths.

#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "files.h"
#include "wine.h"

constexpr DWORD kPatience = 60000;  // milliseconds for any one wait

// A started process; one still running when its owner goes is ended.
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // Starts APPLICATION with exactly COMMANDLINE as its command line.  Its
  // standard input and output go nowhere, so that a process left behind
  // cannot keep the test runner waiting on this program's output.
  static Child Start(const std::wstring& application, const std::wstring& commandLine);

  bool started() const { return info_.hProcess != nullptr; }
  DWORD id() const { return info_.dwProcessId; }
  HANDLE handle() const { return info_.hProcess; }
  bool WaitForExit(DWORD milliseconds) const;
  DWORD ExitCode() const;
  void End();

 private:
  PROCESS_INFORMATION info_ = {};
};

// The test helper comes in both widths; a 64-bit Windows runs both.
enum class Bits { k32, k64 };
const char* Name(Bits bits);  // "32-bit", "64-bit"
std::wstring HelperPath(Bits bits = Bits::k32);
// The helpers this Windows can run: the 32-bit one, and on a 64-bit
// Windows (where this 32-bit test runs under WoW64) the 64-bit one too.
std::vector<Bits> HelperWidths();

// Starts the test helper of that width in MODE (with ARGUMENT, if any) and
// waits until it says it is ready; see helper.cpp.
Child StartHelper(const std::wstring& mode, const std::wstring& argument = L"",
                  Bits bits = Bits::k32);
