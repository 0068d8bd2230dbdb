// The real Orlavine.exe with each of its platform calls made to fail in
// turn: for every import, every failure value it can give (imports.h), and
// every position at which the run calls it, the run must still end by
// itself, raise no exception of its own, make exactly the calls that the
// table of its run asks for (so close each handle it obtained exactly once),
// take the early end exactly when the snapshot or its first entry fails,
// show the notice exactly when it should, and end with the exit status that
// says which.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "imports.h"
#include "injector.h"
#include "child.h"
#include "runs.h"

namespace {

// The run that a fault leaves: the early end when the snapshot or its
// first entry fails, and otherwise the walked run, since every later
// failure is absorbed where it happens.
bool EndsEarly(const Fault& fault) {
  return fault.nth == 1 &&
         (fault.function == "CreateToolhelp32Snapshot" || fault.function == "Process32First");
}

::testing::AssertionResult HeldUp(const EndedRun& run, const Fault& fault, bool silent) {
  using ::testing::AssertionFailure;
  if (!run.error.empty()) return AssertionFailure() << "the injector: " << run.error;
  if (!run.ended) return AssertionFailure() << "the program did not end by itself";
  if (!run.faults.empty())
    return AssertionFailure() << "the program raised an exception: " << run.faults[0];
  if (!fault.function.empty()) {
    const Call* failed = NthCall(run.calls, fault.function, fault.nth);
    if (!failed || !failed->injected)
      return AssertionFailure() << "the chosen call was not made to fail";
  }
  bool early = EndsEarly(fault);
  ::testing::AssertionResult shape =
      MatchCalls(early ? kRunEarly : silent ? kRunSilent : kRunNotice, run.calls);
  if (!shape) return shape;
  DWORD status = early ? 1 : 0;
  if (run.exitCode != status)
    return AssertionFailure() << "exit status " << run.exitCode << ", expected " << status;
  const Call* box = NthCall(run.calls, "MessageBoxW");
  bool noticeDue = box && !box->injected;
  if (run.noticeShown != noticeDue)
    return AssertionFailure() << (noticeDue ? "no notice appeared" : "a notice appeared");
  return ::testing::AssertionSuccess();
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
  const std::set<std::string> inTheWalk = {"Process32Next", "OpenProcess",
                                           "SetProcessWorkingSetSize", "CloseHandle"};
  for (const Import& function : Imports())
    for (uint32_t value : function.failures)
      cases.push_back({function.name, value, inTheWalk.count(function.name) > 0});
  return cases;
}

// A few processes to walk over, of every width, one of which refuses to
// be opened.
class FaultInjection : public ::testing::TestWithParam<FaultCase> {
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
  EndedRun run = RunToItsEnd(L"Orlavine.exe");
  ASSERT_TRUE(HeldUp(run, {}, false));
  EXPECT_TRUE(run.noticeShown);
  EXPECT_TRUE(run.LoadedDll(L"user32.dll")) << "the DLLs seen loaded do not include user32.dll";
  EndedRun silent = RunToItsEnd(L"Orlavine.exe /s");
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
    EndedRun run = RunToItsEnd(c.silent ? L"Orlavine.exe /s" : L"Orlavine.exe", fault);
    ASSERT_TRUE(run.error.empty()) << run.error;
    if (CountOf(run.calls, c.function) < static_cast<size_t>(nth)) break;
    ++tried;
    ::testing::AssertionResult result = HeldUp(run, fault, c.silent);
    EXPECT_TRUE(result) << "call " << nth << " of " << c.function << " answering " << c.value;
    held += static_cast<bool>(result);
  }
  EXPECT_GT(tried, 0) << c.function << " was never called";
  RecordProperty("positions_tried", tried);
  RecordProperty("positions_held", held);
  std::printf("%s: %d positions tried, %d held\n", Describe(c).c_str(), tried, held);
}

INSTANTIATE_TEST_SUITE_P(
    EveryImport, FaultInjection, ::testing::ValuesIn(AllFaults()),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return Describe(info.param); });
