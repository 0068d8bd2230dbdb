// The walk and the trim of one process, against the scripted platform.

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "trim.h"

using Log = std::vector<std::string>;

namespace {

class Trim : public ::testing::Test {
 protected:
  void Use(FakeWorld world) {
    world_ = std::move(world);
    FakeOs::world = &world_;
  }
  void TearDown() override { FakeOs::world = nullptr; }
  FakeWorld world_;
};

// The lines one process gives when it opens with handle 0x1000 + id.
Log Trimmed(DWORD id) {
  return {Call("OpenProcess", {0x100, 0, id}),
          Call("SetProcessWorkingSetSize", {0x1000 + id, 0xffffffff, 0xffffffff}),
          Call("CloseHandle", {0x1000 + id})};
}

Log Concat(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::string kSnapshot = Call("CreateToolhelp32Snapshot", {2, 0});
const std::string kFirst = Call("Process32First", {0x5000});
const std::string kNext = Call("Process32Next", {0x5000});
const std::string kCloseSnapshot = Call("CloseHandle", {0x5000});

}  // namespace

TEST_F(Trim, OpensWithTheSetQuotaRightAloneThenEmptiesTheWorkingSetThenCloses) {
  Use(FakeWorld::Listing({42}));
  TrimWorkingSet<FakeOs>(42);
  EXPECT_EQ(world_.log, Trimmed(42));
}

TEST_F(Trim, PassesOverAProcessThatCannotBeOpened) {
  Use(FakeWorld{});
  TrimWorkingSet<FakeOs>(7);
  EXPECT_EQ(world_.log, Log{Call("OpenProcess", {0x100, 0, 7})});
}

TEST_F(Trim, ClosesTheHandleAlsoWhenTheTrimFails) {
  FakeWorld world = FakeWorld::Listing({9});
  world.trimResult = FALSE;
  Use(world);
  TrimWorkingSet<FakeOs>(9);
  EXPECT_EQ(world_.log, Trimmed(9));
}

TEST_F(Trim, HandsEveryEntryOnOnceInSnapshotOrderThenClosesTheSnapshot) {
  FakeWorld world = FakeWorld::Listing({4, 0, 8, 12});
  world.openable.erase(0);  // as the platform refuses the idle process
  Use(world);
  EXPECT_TRUE(TrimAllWorkingSets<FakeOs>());
  EXPECT_EQ(world_.log,
            Concat({{kSnapshot, kFirst}, Trimmed(4), {kNext},
                    {Call("OpenProcess", {0x100, 0, 0})}, {kNext}, Trimmed(8),
                    {kNext}, Trimmed(12), {kNext, kCloseSnapshot}}));
}

TEST_F(Trim, HandsOnASingleEntryOnceAndCountsAsRun) {
  Use(FakeWorld::Listing({77}));
  EXPECT_TRUE(TrimAllWorkingSets<FakeOs>());
  EXPECT_EQ(world_.log,
            Concat({{kSnapshot, kFirst}, Trimmed(77), {kNext, kCloseSnapshot}}));
}

TEST_F(Trim, ReusesOneRecordWhoseSizeIsSetBeforeTheFirstEntry) {
  Use(FakeWorld::Listing({1, 2, 3}));
  TrimAllWorkingSets<FakeOs>();
  ASSERT_EQ(world_.records.size(), 4u);
  for (const PROCESSENTRY32* record : world_.records)
    EXPECT_EQ(record, world_.records.front());
  EXPECT_TRUE(world_.recordSizeAlwaysRight);
}

class TrimFirstEntry : public Trim, public ::testing::WithParamInterface<BOOL> {};

TEST_P(TrimFirstEntry, EndsEarlyUnlessTheFirstResultIsExactlyOne) {
  FakeWorld world = FakeWorld::Listing({5, 6});
  world.steps[0].result = GetParam();
  Use(world);
  EXPECT_FALSE(TrimAllWorkingSets<FakeOs>());
  EXPECT_EQ(world_.log, (Log{kSnapshot, kFirst, kCloseSnapshot}));
}

INSTANTIATE_TEST_SUITE_P(Results, TrimFirstEntry, ::testing::Values(0, 2, -1));

class TrimNextEntry : public Trim, public ::testing::WithParamInterface<BOOL> {};

TEST_P(TrimNextEntry, EndsTheWalkOnAnyResultButExactlyOne) {
  FakeWorld world = FakeWorld::Listing({5, 6, 7});
  world.steps[2].result = GetParam();
  Use(world);
  EXPECT_TRUE(TrimAllWorkingSets<FakeOs>());
  EXPECT_EQ(world_.log, Concat({{kSnapshot, kFirst}, Trimmed(5), {kNext},
                                Trimmed(6), {kNext, kCloseSnapshot}}));
}

INSTANTIATE_TEST_SUITE_P(Results, TrimNextEntry, ::testing::Values(0, 2, -1));

TEST_F(Trim, NeverClosesASnapshotThatCouldNotBeTaken) {
  FakeWorld world;
  world.snapshot = INVALID_HANDLE_VALUE;
  Use(world);
  EXPECT_FALSE(TrimAllWorkingSets<FakeOs>());
  EXPECT_EQ(world_.log, (Log{kSnapshot, Call("Process32First", {0xffffffff})}));
}
