// The handle owner: what it closes, and what it never closes.

#include <gtest/gtest.h>

#include <utility>

#include "fake_platform.h"
#include "handle.h"

namespace {

class Handle : public FakeTest {};

HANDLE Value(uintptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

TEST_F(Handle, ClosesWhatItOwnsOnceWhenItGoesOutOfScope) {
  { ProcessHandle<FakeOs> owner(Value(0x44)); }
  { SnapshotHandle<FakeOs> owner(Value(0x48)); }
  EXPECT_TRUE(MatchCalls({{"CloseHandle", {Is(0x44)}}, {"CloseHandle", {Is(0x48)}}}, calls()));
}

TEST_F(Handle, NeverClosesTheValueItsKindUsesForNone) {
  {
    ProcessHandle<FakeOs> process(nullptr);
    SnapshotHandle<FakeOs> snapshot(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(process);
    EXPECT_FALSE(snapshot);
  }
  EXPECT_TRUE(MatchCalls({}, calls()));
}

TEST_F(Handle, HandsOwnershipOnWhenMovedSoTheHandleIsClosedOnce) {
  {
    ProcessHandle<FakeOs> first(Value(0x60));
    ProcessHandle<FakeOs> second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), Value(0x60));
  }
  EXPECT_TRUE(MatchCalls({{"CloseHandle", {Is(0x60)}}}, calls()));
}
