// Running the unmodified Orlavine.exe with one chosen platform call made
// to fail, and seeing every call it makes, as its debugger.
//
// The program is started as a debuggee.  When it reaches its entry point,
// every slot of its import table is pointed at a breakpoint of the
// injector's own, written into the child, so that each call it makes stops
// in the injector: there the call is recorded with its arguments, and
// either passed on to Windows (its return is caught the same way, by
// giving the call a return address that is another breakpoint) or, when it
// is the chosen one, answered at once with the chosen failure value, as a
// stdcall function returns.  Functions that the program looks up itself
// with GetProcAddress are caught by handing back a breakpoint instead of
// the function.  Nothing in the file changes, and since every call passes
// through here, the record is the same on Windows as under Wine.

#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launch.h"

// An import the injector knows: how many arguments its stdcall form takes
// off the stack, and the values it may be made to fail with.
struct Injectable {
  const char* name;
  int argumentCount;
  std::vector<uint32_t> failures;  // empty: it has no failure to inject
};
const std::vector<Injectable>& Injectables();

// Which call to fail: the Nth call (counting from 1) of FUNCTION answers
// VALUE.  An empty function fails nothing.
struct Fault {
  std::string function;
  int nth = 0;
  uint32_t value = 0;
};

struct InjectedCall {
  std::string name;
  std::vector<uint32_t> args;
  bool injected = false;  // answered by the injector, not by Windows
  bool returned = false;
  uint32_t retval = 0;
};

struct InjectedRun {
  std::string error;  // what kept the injector from doing its work, if anything
  DWORD processId = 0;
  bool ended = false;          // by itself, within the patience given
  DWORD exitCode = STILL_ACTIVE;
  std::vector<InjectedCall> calls;
  std::vector<std::string> exceptions;  // any but the injector's own breakpoints
  bool noticeShown = false;    // a window with the notice's caption appeared
  std::vector<std::wstring> dlls;  // the paths of the DLLs it loaded, lower-cased

  size_t Count(const std::string& name) const;
  // The calls as a relay trace would show them, for ReadWalk.
  std::vector<TracedCall> AsTrace() const;
};

// Runs Orlavine.exe with COMMANDLINE and FAULT.  A notice that appears is
// dismissed as a user would close it, so the run can end by itself.
InjectedRun RunWithFault(const std::wstring& commandLine, const Fault& fault,
                         DWORD patience);
