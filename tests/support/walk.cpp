// See walk.h.

#include "walk.h"

#include <algorithm>

#include "injector.h"

namespace {

std::string Describe(const TracedCall& call) {
  std::string text = call.dll + "." + call.name + "(";
  for (size_t i = 0; i < call.args.size(); ++i)
    text += (i ? "," : "") + call.args[i];
  return text + ")";
}

}  // namespace

::testing::AssertionResult ReadWalk(const std::vector<TracedCall>& calls,
                                    Walk* walk) {
  size_t at = 0;
  auto fail = [&](const char* what) {
    return ::testing::AssertionFailure()
           << what << " at call " << at << ": "
           << (at < calls.size() ? Describe(calls[at]) : "(no more calls)");
  };
  auto is = [&](const char* name, size_t argc) {
    return at < calls.size() && calls[at].dll == "KERNEL32" &&
           calls[at].name == name && calls[at].args.size() == argc &&
           calls[at].returned;
  };
  if (!is("SetDefaultDllDirectories", 1) || calls[at].Arg(0) != 0x800)
    return fail("expected SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) first");
  ++at;
  if (!is("CreateToolhelp32Snapshot", 2) || calls[at].Arg(0) != 2 ||
      calls[at].Arg(1) != 0)
    return fail("expected CreateToolhelp32Snapshot(2,0)");
  uint32_t snapshot = calls[at++].retval;
  if (!is("Process32First", 2) || calls[at].Arg(0) != snapshot)
    return fail("expected Process32First on the snapshot");
  uint32_t record = calls[at].Arg(1);
  if (calls[at++].retval != 1) return fail("the first entry was not read");
  for (;;) {
    if (!is("OpenProcess", 3) || calls[at].Arg(0) != 0x100 ||
        calls[at].Arg(1) != 0)
      return fail("expected OpenProcess(0x100,0,id)");
    DWORD id = calls[at].Arg(2);
    uint32_t process = calls[at++].retval;
    walk->visited.push_back(id);
    walk->opened.push_back(process != 0);
    if (process) {
      if (!is("SetProcessWorkingSetSize", 3) || calls[at].Arg(0) != process ||
          calls[at].Arg(1) != 0xffffffff || calls[at].Arg(2) != 0xffffffff)
        return fail("expected SetProcessWorkingSetSize(handle,-1,-1)");
      ++at;
      if (!is("CloseHandle", 1) || calls[at].Arg(0) != process)
        return fail("expected the process handle to be closed");
      ++at;
      walk->trimmed.push_back(id);
    }
    if (!is("Process32Next", 2) || calls[at].Arg(0) != snapshot ||
        calls[at].Arg(1) != record)
      return fail("expected Process32Next on the snapshot and the same record");
    if (calls[at++].retval != 1) break;
  }
  if (!is("CloseHandle", 1) || calls[at].Arg(0) != snapshot)
    return fail("expected the snapshot to be closed");
  walk->end = ++at;
  return ::testing::AssertionSuccess();
}

bool Has(const std::vector<DWORD>& ids, DWORD id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

::testing::AssertionResult RunToItsEnd(const std::wstring& commandLine,
                                       SilentRun* run) {
  if (!Trace::Available()) {
    InjectedRun watched = RunWithFault(commandLine, {}, kPatience);
    if (!watched.error.empty())
      return ::testing::AssertionFailure() << "the injector: " << watched.error;
    if (!watched.ended)
      return ::testing::AssertionFailure() << "the program did not end by itself";
    run->processId = watched.processId;
    run->exitCode = watched.exitCode;
    run->calls = watched.AsTrace();
    return ReadWalk(run->calls, &run->walk);
  }
  Orlavine program(commandLine);
  if (!program.process().started())
    return ::testing::AssertionFailure() << "the program did not start";
  run->processId = program.process().id();
  if (!program.process().WaitForExit(kPatience))
    return ::testing::AssertionFailure() << "the program did not end by itself";
  run->exitCode = program.process().ExitCode();
  run->calls = program.Calls();
  return ReadWalk(run->calls, &run->walk);
}
