// The handle owner: what it closes, and what it never closes.

#include <gtest/gtest.h>

#include <utility>

#include "fake_platform.h"
#include "handle.h"

namespace {

class Handle : public ::testing::Test {
 protected:
  void SetUp() override { FakeOs::world = &world_; }
  void TearDown() override { FakeOs::world = nullptr; }
  FakeWorld world_;
};

HANDLE Value(uintptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

TEST_F(Handle, ClosesWhatItOwnsOnceWhenItGoesOutOfScope) {
  { ProcessHandle<FakeOs> owner(Value(0x44)); }
  { SnapshotHandle<FakeOs> owner(Value(0x48)); }
  EXPECT_EQ(world_.log, (std::vector<std::string>{Call("CloseHandle", {0x44}),
                                                   Call("CloseHandle", {0x48})}));
}

TEST_F(Handle, NeverClosesTheValueItsKindUsesForNone) {
  {
    ProcessHandle<FakeOs> process(nullptr);
    SnapshotHandle<FakeOs> snapshot(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(process);
    EXPECT_FALSE(snapshot);
  }
  EXPECT_TRUE(world_.log.empty());
}

TEST_F(Handle, HandsOwnershipOnWhenMovedSoTheHandleIsClosedOnce) {
  {
    ProcessHandle<FakeOs> first(Value(0x60));
    ProcessHandle<FakeOs> second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), Value(0x60));
  }
  EXPECT_EQ(world_.log, std::vector<std::string>{Call("CloseHandle", {0x60})});
}
