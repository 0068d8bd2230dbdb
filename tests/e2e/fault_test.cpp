// The real Orlavine.exe with each of its platform calls made to fail in
// turn: for every import, every failure value it can give (imports.h), and
// every position at which the run calls it, the run must hold what every
// run holds (the fixture, real_run.h: it ends by itself, with no exception
// of its own, with the status it handed to ExitProcess, and shows the
// notice exactly when the box was called and not failed), and make exactly
// the calls of the table that the fault leaves it: the early end when the
// walked run's table cannot take the failed call's answer, and otherwise
// the walked run, since every later failure is absorbed where it happens.
// So each handle it obtained is closed exactly once, the exit status says
// which run it was, and the notice follows the tables.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "child.h"
#include "imports.h"
#include "real_run.h"

namespace {

::testing::AssertionResult HeldUp(const EndedRun& run, const Fault& fault, bool silent) {
  if (!fault.function.empty()) {
    const Call* failed = NthCall(run.calls, fault.function, fault.nth);
    if (!failed || !failed->injected)
      return ::testing::AssertionFailure() << "the chosen call was not made to fail";
  }
  return MatchCalls(ExpectedRun(fault, run.calls, silent ? kRunSilent : kRunNotice), run.calls);
}

// The functions that the walk calls once it has its first entry: those of
// its steps from the first that repeats for each entry on.
std::set<std::string> CalledAfterTheFirstEntry() {
  std::set<std::string> names;
  bool after = false;
  for (const Step& step : kWalk) {
    after = after || (step.flags & kEachEntry);
    if (after) names.insert(step.function);
  }
  return names;
}

struct FaultCase {
  std::string function;
  uint32_t value;
  // Faults in the walk after its first entry run silently: whether the
  // notice follows a walk does not depend on what the walk met (the unit
  // tests show it), and a notice under Wine takes seconds to come.
  bool silent;
};

std::string Describe(const FaultCase& c) {
  char value[16];
  std::snprintf(value, sizeof value, "%x", c.value);
  return c.function + "_returns_" + value;
}

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << Describe(c); }

std::vector<FaultCase> AllFaults() {
  std::vector<FaultCase> cases;
  const std::set<std::string> inTheWalk = CalledAfterTheFirstEntry();
  for (const Import& function : Imports())
    for (uint32_t value : function.failures)
      cases.push_back({function.name, value, inTheWalk.count(function.name) > 0});
  return cases;
}

// A few processes to walk over, of every width, one of which refuses to
// be opened.
class FaultInjection : public RealRunTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  static void SetUpTestSuite() {
    for (Bits bits : HelperWidths()) helpers_.push_back(StartHelper(L"idle", L"", bits));
    helpers_.push_back(StartHelper(L"refuse"));
  }
  static void TearDownTestSuite() { helpers_.clear(); }
  void SetUp() override {
    for (const Child& helper : helpers_) ASSERT_TRUE(helper.started());
  }
  static std::vector<Child> helpers_;
};

std::vector<Child> FaultInjection::helpers_;

}  // namespace

TEST_F(FaultInjection, RunsWithNoFaultAsItDoesAlone) {
  EndedRun run = Run(L"Orlavine.exe");
  ASSERT_TRUE(HeldUp(run, {}, false));
  EXPECT_TRUE(run.noticeShown);
  EXPECT_TRUE(run.LoadedDll(L"user32.dll")) << "the DLLs seen loaded do not include user32.dll";
  EndedRun silent = Run(L"Orlavine.exe /s");
  ASSERT_TRUE(HeldUp(silent, {}, true));
  EXPECT_FALSE(silent.noticeShown);
  // The silent run needs nothing from user32, and loads none of it.
  EXPECT_FALSE(silent.LoadedDll(L"user32.dll"));
}

TEST_P(FaultInjection, HoldsUpWhicheverCallOfItFails) {
  const FaultCase& c = GetParam();
  int tried = 0, held = 0;
  // Every position at which the run calls the function: the run that no
  // longer reaches position N is the last.
  for (int nth = 1;; ++nth) {
    Fault fault{c.function, nth, c.value};
    EndedRun run = Run(c.silent ? L"Orlavine.exe /s" : L"Orlavine.exe", fault);
    ASSERT_TRUE(run.error.empty()) << run.error;
    if (CountOf(run.calls, c.function) < static_cast<size_t>(nth)) break;
    ++tried;
    ::testing::AssertionResult result = HeldUp(run, fault, c.silent);
    EXPECT_TRUE(result) << "call " << nth << " of " << c.function << " answering " << c.value;
    held += result && Held(run);
  }
  EXPECT_GT(tried, 0) << c.function << " was never called";
  RecordProperty("positions_tried", tried);
  RecordProperty("positions_held", held);
  std::printf("%s: %d positions tried, %d held\n", Describe(c).c_str(), tried, held);
}

INSTANTIATE_TEST_SUITE_P(
    EveryImport, FaultInjection, ::testing::ValuesIn(AllFaults()),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return Describe(info.param); });
