// See real_run.h.

#include "real_run.h"

#include <cstdio>

#include "imports.h"
#include "printable.h"

namespace {

// The run as a failure names it: its command line (cut short), the program
// when it is not Orlavine.exe, and the fault.
std::string Describe(const std::wstring& commandLine, const Fault& fault,
                     const std::wstring& program) {
  std::string what = "the run of " + Printable(commandLine.substr(0, 60));
  if (commandLine.size() > 60) what += " (" + std::to_string(commandLine.size()) + " characters)";
  if (program != OrlavinePath()) what += " of " + Printable(program);
  if (!fault.function.empty()) {
    char value[16];
    std::snprintf(value, sizeof value, "0x%x", fault.value);
    what += " with call " + std::to_string(fault.nth) + " of " + fault.function + " answering " +
            value;
  }
  return what;
}

// What every run must hold, whether left to end or driven.
::testing::AssertionResult HeldTogether(const Seen& seen, bool ended, DWORD exitCode) {
  using ::testing::AssertionFailure;
  if (!seen.error.empty()) return AssertionFailure() << "the injector: " << seen.error;
  if (!ended) return AssertionFailure() << "it did not end by itself";
  if (!seen.faults.empty())
    return AssertionFailure() << "it raised an exception of its own: " << seen.faults[0];
  if (const Call* exit = NthCall(seen.calls, "ExitProcess"))
    if (exit->args.size() == 1 && exitCode != exit->args[0])
      return AssertionFailure() << "it ended with status " << exitCode << " after ExitProcess("
                                << exit->args[0] << ")";
  return ::testing::AssertionSuccess();
}

// Whether the record holds a call that Windows answered by putting up a
// window.
bool WindowDue(const std::vector<Call>& calls) {
  for (const Call& call : calls) {
    const Import* import = FindImport(call.function);
    if (import && import->showsWindow && !call.injected) return true;
  }
  return false;
}

}  // namespace

::testing::AssertionResult RealRunTest::Held(const EndedRun& run) {
  ::testing::AssertionResult held = HeldTogether(run, run.ended, run.exitCode);
  if (!held) return held;
  bool due = WindowDue(run.calls);
  if (run.noticeShown != due)
    return ::testing::AssertionFailure() << (due ? "no notice appeared" : "a notice appeared");
  return ::testing::AssertionSuccess();
}

EndedRun RealRunTest::Run(const std::wstring& commandLine, const Fault& fault,
                          const std::wstring& program) {
  EndedRun run = RunToItsEnd(commandLine, fault, program);
  EXPECT_TRUE(Held(run)) << Describe(commandLine, fault, program);
  return run;
}

Injector& RealRunTest::Start(const std::wstring& commandLine) {
  started_.push_back({Describe(commandLine, {}, OrlavinePath()),
                      std::make_unique<Injector>(commandLine)});
  return *started_.back().run;
}

void RealRunTest::TearDown() {
  for (const Started& started : started_) {
    // A test that stopped early may have left its run waiting for it; the
    // rest must hold all the same.
    bool ended = started.run->WaitForExit(0) || HasFatalFailure();
    EXPECT_TRUE(HeldTogether(started.run->seen(), ended, started.run->ExitCode())) << started.what;
  }
  started_.clear();
}

const Sequence& ExpectedRun(const Fault& fault, const std::vector<Call>& calls,
                            const Sequence& walked) {
  for (size_t i = 0, nth = 0; i < calls.size(); ++i) {
    if (calls[i].function != fault.function || ++nth != static_cast<size_t>(fault.nth)) continue;
    std::vector<Call> before(calls.begin(), calls.begin() + i);
    std::vector<Call> upTo(calls.begin(), calls.begin() + i + 1);
    if (MatchCallsSoFar(walked, before) && !MatchCallsSoFar(walked, upTo)) return kRunEarly;
    break;
  }
  return walked;
}
