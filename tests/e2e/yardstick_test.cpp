// The benchmark's yardsticks (tests/bench) against the tables, so that they
// cannot drift from the program unnoticed: floor.exe, which is to make the
// silent run's calls and nothing else, makes exactly the calls of the
// silent run's table, or, when its snapshot or first entry fails, of the
// early end's, over a process that can be opened and one that refuses;
// empty.exe, which is to end at once, makes no call but ExitProcess.  (The
// footprint test holds empty.exe's import table to imports.h.)

#include <gtest/gtest.h>

#include <cstdio>

#include "child.h"
#include "real_run.h"

namespace {

std::wstring FloorPath() { return TestFile(FLOOR_EXE); }
std::wstring EmptyPath() { return TestFile(EMPTY_EXE); }

struct FloorCase {
  const char* name;
  Fault fault;
  bool wholeWalk;  // the fault leaves the walk to meet every process
};

std::ostream& operator<<(std::ostream& out, const FloorCase& c) { return out << c.name; }

class Floor : public RealRunTest, public ::testing::WithParamInterface<FloorCase> {
 protected:
  void SetUp() override {
    refusing_ = StartHelper(L"refuse");
    ASSERT_TRUE(refusing_.started());
  }
  Child refusing_;
};

}  // namespace

TEST_P(Floor, MakesExactlyTheCallsOfTheProgramsSilentRun) {
  const Fault& fault = GetParam().fault;
  EndedRun run = Run(L"floor.exe /s", fault, FloorPath());
  if (!fault.function.empty()) {
    const Call* failed = NthCall(run.calls, fault.function, fault.nth);
    ASSERT_TRUE(failed && failed->injected) << "the chosen call was not made to fail";
  }
  EXPECT_TRUE(MatchCalls(ExpectedRun(fault, run.calls, kRunSilent), run.calls));
  if (GetParam().wholeWalk) {
    // The walk took both of its ways: a process that it opened, and one
    // that refused.
    std::vector<Visit> visits = Visits(run.calls);
    size_t refused = VisitOf(visits, refusing_.id());
    ASSERT_LT(refused, visits.size()) << "the refusing helper was not visited";
    EXPECT_FALSE(visits[refused].opened);
    EXPECT_TRUE(Opened(visits, run.processId)) << "its own process";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Yardsticks, Floor,
    ::testing::Values(
        FloorCase{"alone", {}, true},
        FloorCase{"first_open_fails", {"OpenProcess", 1, 0}, true},
        FloorCase{"next_entry_not_one", {"Process32Next", 1, 2}, false},
        FloorCase{"no_first_entry", {"Process32First", 1, 0}, false},
        FloorCase{"no_snapshot", {"CreateToolhelp32Snapshot", 1, 0xFFFFFFFF}, false}),
    [](const ::testing::TestParamInfo<FloorCase>& info) { return std::string(info.param.name); });

namespace {

class Yardstick : public RealRunTest {};

}  // namespace

TEST_F(Yardstick, EmptyEndsAtOnceCallingNothingButExitProcess) {
  EndedRun run = Run(L"empty.exe", {}, EmptyPath());
  EXPECT_TRUE(MatchCalls({{"ExitProcess", {Is(0)}, Any(), kNoSlot, kUnderWay}}, run.calls));
}
