// Starting real programs for the end-to-end tests, with exact command
// lines, and reading back what Wine's relay trace says they called.

#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "printable.h"

// The Windows path of a file that the build wrote, given as its Unix path
// in UTF-8: under Wine, mapped the way Wine itself maps file names; on
// Windows, the same text in UTF-16 with backslashes.
std::wstring WindowsPath(const char* builtPath);
// The path that the environment variable NAME holds, as a Windows path;
// empty when it is not set.
std::wstring PathFromEnvironment(const char* name);
// A file that the tests run or read: the one of that name in the folder
// that ORLAVINE_FILES names, when it is set; else the one beside the test
// program when there is one (the build's files gathered in one folder, as
// on Windows), else where the build wrote it.
std::wstring TestFile(const char* builtPath);
std::wstring OrlavinePath();

// The test helper comes in both widths; a 64-bit Windows runs both.
enum class Bits { k32, k64 };
const char* Name(Bits bits);  // "32-bit", "64-bit"
std::wstring HelperPath(Bits bits = Bits::k32);
// The helpers this Windows can run: the 32-bit one, and on a 64-bit
// Windows (where this 32-bit test runs under WoW64) the 64-bit one too.
std::vector<Bits> HelperWidths();
bool UnderWine();

// A started process; one still running when its owner goes is ended.
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // Starts APPLICATION with exactly COMMANDLINE as its command line.  With
  // TRACED, Wine writes a relay trace of the child's calls to the trace
  // file of this test run.
  static Child Start(const std::wstring& application,
                     const std::wstring& commandLine, bool traced);

  bool started() const { return info_.hProcess != nullptr; }
  DWORD id() const { return info_.dwProcessId; }
  HANDLE handle() const { return info_.hProcess; }
  bool WaitForExit(DWORD milliseconds) const;
  DWORD ExitCode() const;
  // A visible top-level window of this process with this title, or null
  // when none comes within the time or the process ends first.
  HWND WaitForWindow(const wchar_t* title, DWORD milliseconds) const;
  void End();

 private:
  PROCESS_INFORMATION info_ = {};
};

// A visible top-level window of that process with that title, or null.
HWND VisibleWindowOf(DWORD processId, const wchar_t* title);

// Starts the test helper of that width in MODE (with ARGUMENT, if any) and
// waits until it says it is ready; see helper.cpp.
Child StartHelper(const std::wstring& mode, const std::wstring& argument = L"",
                  Bits bits = Bits::k32);

struct TracedCall {
  std::string dll;   // as Wine names it: "KERNEL32", "USER32"
  std::string name;  // "OpenProcess"
  std::vector<std::string> args;  // as traced: hex, then any string shown
  bool returned = false;
  uint32_t retval = 0;
  uint32_t returnAddress = 0;

  uint32_t Arg(size_t i) const;
};

// The calls that one process made from one module, as the relay trace
// shows them, from the moment this object was made on.
class Trace {
 public:
  Trace();
  static bool Available();
  std::vector<TracedCall> CallsFrom(DWORD processId, uint32_t imageStart,
                                    uint32_t imageEnd) const;

 private:
  std::wstring path_;
  uint64_t start_ = 0;
};

// The address range that an executable's image occupies when Windows loads
// it at its preferred base.
struct ImageRange {
  uint32_t start = 0, end = 0;
};
ImageRange PreferredImageRange(const std::wstring& path);

// One run of the real Orlavine.exe, traced where there is a trace to write.
class Orlavine {
 public:
  explicit Orlavine(const std::wstring& commandLine);
  const Child& process() const { return process_; }
  std::vector<TracedCall> Calls() const;

 private:
  Trace trace_;
  ImageRange image_;
  Child process_;
};
