// A scripted stand-in for the platform calls, for the unit tests.
//
// The code under test is instantiated with FakeOs: the program's own
// platform (app/platform.h) with the calls handed to Scripted instead of
// made.  Scripted records every call as a Call (calls.h), the record that
// the injector makes of the real program, its texts read as imports.h
// says, so that a test compares it with the same tables (runs.h); and it
// answers each call from the FakeWorld of the test, which the fixture
// FakeTest installs for the test's length.  A call of the program's that
// imports.h does not list fails the test.

#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

#include "calls.h"
#include "platform.h"

struct FakeWorld {
  // What CreateToolhelp32Snapshot gives.
  HANDLE snapshot = reinterpret_cast<HANDLE>(0x5000);
  // One step per call of Process32First, then Process32Next: the result,
  // and the process id written into the record when that result is 1.
  // Calls past the end of the list give 0, as at the end of a snapshot.
  struct Step {
    BOOL result;
    DWORD processId;
  };
  std::vector<Step> steps;
  // Processes that can be opened, with the handle each open gives.
  std::map<DWORD, HANDLE> openable;
  BOOL trimResult = TRUE;
  const wchar_t* commandLine = L"Orlavine.exe";

  std::vector<Call> calls;
  size_t nextStep = 0;
  // The record's dwSize at each call of Process32First or Process32Next.
  std::vector<DWORD> recordSizes;

  // A snapshot of these entries whose every process can be opened; the
  // handle of process N is 0x1000 + N.
  static FakeWorld Listing(std::vector<DWORD> processIds);

  // Records the call and gives its answer: a call with no rule of its own
  // here answers 0.
  uint32_t Answer(const char* function, const std::vector<uint32_t>& args);
};

struct Scripted {
  // The world of the test under way; FakeTest sets it.
  static FakeWorld* world;

  template <class Function, class... Args>
  static auto Call(const char* name, Function, Args... args) {
    using Result = decltype(std::declval<Function>()(args...));
    uint32_t answer = world->Answer(name, {Value(args)...});
    if constexpr (std::is_pointer_v<Result>)
      return reinterpret_cast<Result>(static_cast<uintptr_t>(answer));
    else
      return static_cast<Result>(answer);
  }

  template <class T>
  static uint32_t Value(T value) {
    if constexpr (std::is_pointer_v<T>)
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    else
      return static_cast<uint32_t>(value);
  }
};

using FakeOs = Platform<Scripted>;

// The base of every unit test fixture: the test's own world, installed
// before the test and taken away after it.
class FakeTest : public ::testing::Test {
 protected:
  void SetUp() override { Scripted::world = &world_; }
  void TearDown() override { Scripted::world = nullptr; }
  void Use(FakeWorld world) { world_ = std::move(world); }
  const std::vector<Call>& calls() const { return world_.calls; }

  FakeWorld world_;
};
