// The walk and the trim of one process, against the scripted platform and
// the tables of what they must call (runs.h).

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "runs.h"
#include "trim.h"

using VisitList = std::vector<Visit>;

namespace {

class Trim : public FakeTest {};

}  // namespace

TEST_F(Trim, OpensWithTheSetQuotaRightAloneThenEmptiesTheWorkingSetThenCloses) {
  Use(FakeWorld::Listing({42}));
  TrimWorkingSet<FakeOs>(42);
  EXPECT_TRUE(MatchCalls(kTrimOne, calls()));
  EXPECT_EQ(Visits(calls()), (VisitList{{42, true}}));
}

TEST_F(Trim, PassesOverAProcessThatCannotBeOpened) {
  TrimWorkingSet<FakeOs>(7);
  EXPECT_TRUE(MatchCalls(kTrimOne, calls()));
  EXPECT_EQ(Visits(calls()), (VisitList{{7, false}}));
}

TEST_F(Trim, ClosesTheHandleAlsoWhenTheTrimFails) {
  FakeWorld world = FakeWorld::Listing({9});
  world.trimResult = FALSE;
  Use(world);
  TrimWorkingSet<FakeOs>(9);
  EXPECT_TRUE(MatchCalls(kTrimOne, calls()));
  EXPECT_EQ(Visits(calls()), (VisitList{{9, true}}));
}

TEST_F(Trim, HandsEveryEntryOnOnceInSnapshotOrderThenClosesTheSnapshot) {
  FakeWorld world = FakeWorld::Listing({4, 0, 8, 12});
  world.openable.erase(0);  // as the platform refuses the idle process
  Use(world);
  EXPECT_TRUE(TrimAllWorkingSets<FakeOs>());
  EXPECT_TRUE(MatchCalls(kWalk, calls()));
  EXPECT_EQ(Visits(calls()), (VisitList{{4, true}, {0, false}, {8, true}, {12, true}}));
}

TEST_F(Trim, HandsOnASingleEntryOnceAndCountsAsRun) {
  Use(FakeWorld::Listing({77}));
  EXPECT_TRUE(TrimAllWorkingSets<FakeOs>());
  EXPECT_TRUE(MatchCalls(kWalk, calls()));
  EXPECT_EQ(Visits(calls()), (VisitList{{77, true}}));
}

TEST_F(Trim, ReusesOneRecordWhoseSizeIsSetBeforeTheFirstEntry) {
  Use(FakeWorld::Listing({1, 2, 3}));
  TrimAllWorkingSets<FakeOs>();
  // The table holds every call to the record that Process32First was given.
  EXPECT_TRUE(MatchCalls(kWalk, calls()));
  EXPECT_EQ(world_.recordSizes, (std::vector<DWORD>(4, 296)));
}

namespace {

class TrimFirstEntry : public Trim, public ::testing::WithParamInterface<BOOL> {};

}  // namespace

TEST_P(TrimFirstEntry, EndsEarlyUnlessTheFirstResultIsExactlyOne) {
  FakeWorld world = FakeWorld::Listing({5, 6});
  world.steps[0].result = GetParam();
  Use(world);
  EXPECT_FALSE(TrimAllWorkingSets<FakeOs>());
  EXPECT_TRUE(MatchCalls(kEarlyEnd, calls()));
  EXPECT_TRUE(Visits(calls()).empty());
}

INSTANTIATE_TEST_SUITE_P(Results, TrimFirstEntry, ::testing::Values(0, 2, -1));

namespace {

class TrimNextEntry : public Trim, public ::testing::WithParamInterface<BOOL> {};

}  // namespace

TEST_P(TrimNextEntry, EndsTheWalkOnAnyResultButExactlyOne) {
  FakeWorld world = FakeWorld::Listing({5, 6, 7});
  world.steps[2].result = GetParam();
  Use(world);
  EXPECT_TRUE(TrimAllWorkingSets<FakeOs>());
  EXPECT_TRUE(MatchCalls(kWalk, calls()));
  EXPECT_EQ(Visits(calls()), (VisitList{{5, true}, {6, true}}));
}

INSTANTIATE_TEST_SUITE_P(Results, TrimNextEntry, ::testing::Values(0, 2, -1));

TEST_F(Trim, NeverClosesASnapshotThatCouldNotBeTaken) {
  world_.snapshot = INVALID_HANDLE_VALUE;
  EXPECT_FALSE(TrimAllWorkingSets<FakeOs>());
  EXPECT_TRUE(MatchCalls(kEarlyEnd, calls()));
  EXPECT_EQ(CountOf(calls(), "CloseHandle"), 0u);
}
