// Watching the real program: running it as its debugger, seeing every
// platform call it makes, and making a chosen one fail.
//
// The program is started as a debuggee, on a thread of the injector's own
// that answers each debug event as it comes, so that the program never waits
// on the test.  When it reaches its entry point, every slot of its import
// table is pointed at a breakpoint of the injector's own, written into the
// child, so that each call it makes stops in the injector: there the call is
// recorded with its arguments (and the texts that imports.h says some of
// them point to), and either passed on to Windows (its return is caught the
// same way, by giving the call a return address that is another breakpoint)
// or, when it is the chosen one, answered at once with the chosen failure
// value, as a stdcall function returns.  Functions that the program looks up
// itself with GetProcAddress are caught by handing back a breakpoint instead
// of the function.  Nothing in the file changes, and since every call passes
// through here, the record is the same on Windows as under Wine.
//
// Exceptions: the program's own fault is a second-chance exception, or a
// first-chance one raised in the program's own image.  Windows' DLLs raise
// and handle first-chance exceptions of their own in normal runs (a probe of
// memory that may not be readable, a thread-naming exception); those are
// passed on unhandled, to the handler that expects them, and only kept as
// information.

#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "calls.h"
#include "files.h"

// Which call to fail: the Nth call (counting from 1) of FUNCTION answers
// VALUE.  An empty function fails nothing.
struct Fault {
  std::string function;
  int nth = 0;
  uint32_t value = 0;
};

// What the injector has seen of one run.
struct Seen {
  std::string error;  // what kept the injector from doing its work, if anything
  std::vector<Call> calls;
  std::vector<std::string> faults;    // the program's own exceptions
  std::vector<std::string> passedOn;  // first-chance exceptions left to a DLL
  std::vector<std::wstring> dlls;     // the paths of the DLLs it loaded, lower-cased

  bool LoadedDll(const std::wstring& name) const;  // "user32.dll"
};

class Injector {
 public:
  // Starts PROGRAM with exactly COMMANDLINE and watches it.  With HOOK its
  // calls are recorded too, and every import it has must be in imports.h.
  explicit Injector(const std::wstring& commandLine, const Fault& fault = {},
                    const std::wstring& program = OrlavinePath(), bool hook = true);
  ~Injector();  // ends the program if it is still running
  Injector(const Injector&) = delete;
  Injector& operator=(const Injector&) = delete;

  bool started() const;
  DWORD id() const;
  // The program ended, by itself or not, within the time given.
  bool WaitForExit(DWORD milliseconds) const;
  DWORD ExitCode() const;
  HWND WaitForWindow(const wchar_t* title, DWORD milliseconds) const;
  Seen seen() const;  // so far

  class Debugger;

 private:
  std::unique_ptr<Debugger> debugger_;
};

// One run of PROGRAM, hooked, that is left to end by itself, with a notice
// that comes up closed as a user would close it.
struct EndedRun : Seen {
  DWORD processId = 0;
  bool ended = false;  // by itself, within the patience of the tests
  DWORD exitCode = STILL_ACTIVE;
  bool noticeShown = false;
};
EndedRun RunToItsEnd(const std::wstring& commandLine, const Fault& fault = {},
                     const std::wstring& program = OrlavinePath());
