// A small move-only owner for a Windows handle.
//
// Each kind of handle has its own value for "nothing is owned": a process
// handle that was not opened is zero, a snapshot that could not be taken is
// INVALID_HANDLE_VALUE.  The traits type names that value, so the owner
// never hands either of them to CloseHandle, and closes anything else
// exactly once, whichever way the owning function returns.

#pragma once

#include "platform.h"

template <class Os, class Traits>
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE value) : value_(value) {}
  UniqueHandle(UniqueHandle&& other) : value_(other.value_) {
    other.value_ = Traits::None();
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() {
    if (value_ != Traits::None()) Os::CloseHandle(value_);
  }

  HANDLE get() const { return value_; }
  explicit operator bool() const { return value_ != Traits::None(); }

 private:
  HANDLE value_;
};

struct ProcessHandleTraits {
  static HANDLE None() { return nullptr; }
};

struct SnapshotHandleTraits {
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
};

template <class Os>
using ProcessHandle = UniqueHandle<Os, ProcessHandleTraits>;

template <class Os>
using SnapshotHandle = UniqueHandle<Os, SnapshotHandleTraits>;
