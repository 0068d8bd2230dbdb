// The compare that every test of a run's calls relies on: it must refuse
// what differs from the table, or those tests would prove nothing.

#include <gtest/gtest.h>

#include "calls.h"

namespace {

Call Made(const char* function, std::vector<uint32_t> args, uint32_t result) {
  Call call;
  call.function = function;
  call.args = std::move(args);
  call.returned = true;
  call.result = result;
  return call;
}

// A walk in miniature: a handle kept, then for each entry an open and,
// when it gives a handle, a close of that handle, while the next gives 1.
const Sequence kTable = {
    {"Take", {Is(2)}, Keep(kSnapshot)},
    {"Open", {Any()}, Keep(kProcess), kNoSlot, kEachEntry},
    {"Close", {Same(kProcess)}, Any(), kProcess, kEachEntry},
    {"Next", {Same(kSnapshot)}, Any(), kNoSlot, kEachEntry | kAgainWhileOne},
    {"Note", {}, Any(), kNoSlot, kOptional},
    {"End", {Is(0)}},
};

struct CompareCase {
  const char* name;
  std::vector<Call> calls;
  bool matches;
};

std::ostream& operator<<(std::ostream& out, const CompareCase& c) { return out << c.name; }

class MatchCallsCase : public ::testing::TestWithParam<CompareCase> {};

const Call kTake = Made("Take", {2}, 0x50);
const Call kEnd = Made("End", {0}, 0);

}  // namespace

TEST_P(MatchCallsCase, TakesExactlyWhatTheTableAllows) {
  EXPECT_EQ(static_cast<bool>(MatchCalls(kTable, GetParam().calls)), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, MatchCallsCase,
    ::testing::Values(
        CompareCase{"one_entry", {kTake, Made("Open", {7}, 0x10), Made("Close", {0x10}, 1),
                                  Made("Next", {0x50}, 0), kEnd}, true},
        CompareCase{"entries_again_while_next_gives_one",
                    {kTake, Made("Open", {7}, 0x10), Made("Close", {0x10}, 1),
                     Made("Next", {0x50}, 1), Made("Open", {8}, 0), Made("Next", {0x50}, 2),
                     Made("Note", {}, 0), kEnd},
                    true},
        CompareCase{"no_close_without_a_handle",
                    {kTake, Made("Open", {7}, 0), Made("Close", {0}, 1), Made("Next", {0x50}, 0),
                     kEnd},
                    false},
        CompareCase{"a_handle_left_open",
                    {kTake, Made("Open", {7}, 0x10), Made("Next", {0x50}, 0), kEnd}, false},
        CompareCase{"another_handle_closed",
                    {kTake, Made("Open", {7}, 0x10), Made("Close", {0x11}, 1),
                     Made("Next", {0x50}, 0), kEnd},
                    false},
        CompareCase{"a_wrong_argument", {Made("Take", {3}, 0x50)}, false},
        CompareCase{"next_on_another_handle",
                    {kTake, Made("Open", {7}, 0), Made("Next", {0x51}, 0), kEnd}, false},
        CompareCase{"stopping_after_a_next_that_gave_one",
                    {kTake, Made("Open", {7}, 0), Made("Next", {0x50}, 1), kEnd}, false},
        CompareCase{"a_call_after_the_end",
                    {kTake, Made("Open", {7}, 0), Made("Next", {0x50}, 0), kEnd, kEnd}, false},
        CompareCase{"the_end_missing", {kTake, Made("Open", {7}, 0), Made("Next", {0x50}, 0)},
                    false},
        CompareCase{"nothing_at_all", {}, false}),
    [](const ::testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

namespace {

// The rest of the language: a step made only when a slot holds no handle,
// one whose result must be a handle, and a call still under way.
const Sequence kConditions = {
    {"Open", {}, Keep(kProcess)},
    {"Close", {Same(kProcess)}, Any(), kProcess},
    {"Why", {}, Any(), NoHandle(kProcess)},
    {"Take", {}, KeepHandle(kSnapshot)},
    {"Wait", {Same(kSnapshot)}, Any(), kNoSlot, kUnderWay},
};

Call UnderWay(Call call) {
  call.returned = false;
  return call;
}

class MatchCallsCondition : public ::testing::TestWithParam<CompareCase> {};

}  // namespace

TEST_P(MatchCallsCondition, TakesExactlyWhatTheTableAllows) {
  EXPECT_EQ(static_cast<bool>(MatchCalls(kConditions, GetParam().calls)), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, MatchCallsCondition,
    ::testing::Values(
        CompareCase{"a_handle_closed",
                    {Made("Open", {}, 0x10), Made("Close", {0x10}, 1), Made("Take", {}, 0x50),
                     UnderWay(Made("Wait", {0x50}, 0))},
                    true},
        CompareCase{"no_handle_asked_why",
                    {Made("Open", {}, 0), Made("Why", {}, 5), Made("Take", {}, 0x50),
                     UnderWay(Made("Wait", {0x50}, 0))},
                    true},
        CompareCase{"no_handle_not_asked_why",
                    {Made("Open", {}, 0), Made("Take", {}, 0x50),
                     UnderWay(Made("Wait", {0x50}, 0))},
                    false},
        CompareCase{"a_handle_asked_why",
                    {Made("Open", {}, 0x10), Made("Close", {0x10}, 1), Made("Why", {}, 5),
                     Made("Take", {}, 0x50), UnderWay(Made("Wait", {0x50}, 0))},
                    false},
        CompareCase{"no_handle_kept_where_one_must_be",
                    {Made("Open", {}, 0), Made("Why", {}, 5), Made("Take", {}, 0xFFFFFFFF),
                     UnderWay(Made("Wait", {0xFFFFFFFF}, 0))},
                    false},
        CompareCase{"returned_where_under_way",
                    {Made("Open", {}, 0), Made("Why", {}, 5), Made("Take", {}, 0x50),
                     Made("Wait", {0x50}, 0)},
                    false},
        CompareCase{"under_way_where_returned",
                    {Made("Open", {}, 0), UnderWay(Made("Why", {}, 5)), Made("Take", {}, 0x50),
                     UnderWay(Made("Wait", {0x50}, 0))},
                    false}),
    [](const ::testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

TEST(MatchCalls, PrintsBothSidesAndMarksTheFirstDifference) {
  ::testing::AssertionResult result =
      MatchCalls(kTable, {kTake, Made("Open", {7}, 0x10), Made("Next", {0x50}, 0), kEnd});
  ASSERT_FALSE(result);
  std::string text = result.message();
  EXPECT_NE(text.find("at call 2"), std::string::npos) << text;
  // The marked row holds the step expected and the call made instead.
  size_t marked = text.find("\n> ");
  ASSERT_NE(marked, std::string::npos) << text;
  std::string row = text.substr(marked + 3, text.find('\n', marked + 1) - marked - 3);
  EXPECT_EQ(row.find("Close(=process) if process"), 0u) << row;
  EXPECT_NE(row.find("| Next(0x50) = 0"), std::string::npos) << row;
}

TEST(MatchCalls, TakesARunUnderWayAsFarAsItHasGot) {
  Call open = Made("Open", {7}, 0);
  open.returned = false;
  EXPECT_TRUE(MatchCallsSoFar(kTable, {kTake, open}));
  EXPECT_FALSE(MatchCallsSoFar(kTable, {kTake, kEnd}));
}
