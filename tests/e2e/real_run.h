// The base of every fixture that runs the real program under the injector,
// in the manner of GoogleTest's sample5 (and of FakeTest in the unit
// tests): each run that a test makes through it is checked for what every
// run must hold, so that no test has to say it again.  A run
//   - leaves the injector nothing to report (it could watch every call),
//   - ends by itself,
//   - raises no exception of its own,
//   - ends with the status that it handed to ExitProcess, and
//   - puts up a window exactly when a call that shows one (imports.h) was
//     answered by Windows: for a run left to end by itself, the notice was
//     seen exactly when its box was called and not answered by the test.
// A run left to end by itself is checked as soon as it has ended; one that
// the test drives (through its notice) when the test is over.

#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "injector.h"
#include "runs.h"

class RealRunTest : public ::testing::Test {
 protected:
  // PROGRAM run with exactly COMMANDLINE, and FAULT, to its end.
  EndedRun Run(const std::wstring& commandLine, const Fault& fault = {},
               const std::wstring& program = OrlavinePath());
  // A run that the test drives itself; its end is checked after the test.
  Injector& Start(const std::wstring& commandLine);
  void TearDown() override;
  // What Run checks of every run it makes.
  static ::testing::AssertionResult Held(const EndedRun& run);

 private:
  struct Started {
    std::string what;
    std::unique_ptr<Injector> run;
  };
  std::vector<Started> started_;
};

// The fixture of the tests that need nothing more.
class RealRun : public RealRunTest {};

// The table that a run with FAULT must match, given the calls it made and
// WALKED, the table of the walked run that its command line asks for: the
// walked run, unless that table takes every call before the failed one but
// cannot take the failed call's answer, since then the walk could not run
// (the snapshot or its first entry failed): the early end.
const Sequence& ExpectedRun(const Fault& fault, const std::vector<Call>& calls,
                            const Sequence& walked);
