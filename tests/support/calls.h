// What a run called, and the tables it must match.
//
// A run's calls are recorded as Call records, whether the scripted platform
// of the unit tests made them or the real program did under the injector.
// What a run must call is written as a table of Steps, in the manner of
// Wine's message sequence tests: each step names the function, says what
// matters of each argument and of the result, and may be optional, made
// only when an earlier call gave a handle or only when it gave none, one of
// the steps that repeat for each entry of the process snapshot, or a call
// still under way when the record was read.  MatchCalls compares a record
// with a table; when they differ it prints both side by side and marks the
// first step that differs.

#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct Call {
  std::string function;
  std::vector<uint32_t> args;
  std::vector<std::wstring> texts;  // the text of each argument that is one
  bool returned = false;            // false while the call is under way
  uint32_t result = 0;
  bool injected = false;  // answered by the injector instead of Windows
};

// Where a step keeps a value for later steps to compare with.
enum Slot { kNoSlot, kSnapshot, kRecord, kProcess, kUser32, kShow, kSlotCount };

// What matters of one argument or result.
struct Expect {
  enum Kind { kAny, kIs, kIsNot, kSame, kKeep, kKeepHandle, kText } kind = kAny;
  uint32_t value = 0;
  Slot slot = kNoSlot;
  const wchar_t* text = nullptr;
};
inline Expect Any() { return {}; }
inline Expect Is(uint32_t value) { return {Expect::kIs, value}; }
inline Expect IsNot(uint32_t value) { return {Expect::kIsNot, value}; }
inline Expect Same(Slot slot) { return {Expect::kSame, 0, slot}; }  // as kept earlier
inline Expect Keep(Slot slot) { return {Expect::kKeep, 0, slot}; }  // any; kept
// A handle (neither 0 nor -1); kept.
inline Expect KeepHandle(Slot slot) { return {Expect::kKeepHandle, 0, slot}; }
inline Expect Text(const wchar_t* text) { return {Expect::kText, 0, kNoSlot, text}; }

enum StepFlags : unsigned {
  kOptional = 1,   // may be missing
  kEachEntry = 2,  // one of the steps made for each snapshot entry
  // The last of those: the steps for the next entry follow while this
  // call gave exactly 1.
  kAgainWhileOne = 4,
  // Made, and not returned when the record was read: a box waiting for its
  // user, or ExitProcess, which never returns.  Every other step must have
  // returned.
  kUnderWay = 8,
};

// When a step is made, by what an earlier step kept in a slot: a slot
// alone means "when it holds a handle" (neither 0 nor -1), NoHandle(slot)
// "when it holds none".  A slot that the table never fills sets no
// condition; a step that is not made leaves no handle in the slot it would
// have kept its result in.
struct Condition {
  Condition(Slot slot = kNoSlot) : slot(slot) {}  // implicit, so that a slot alone says it
  Slot slot;
  bool handle = true;
};
inline Condition NoHandle(Slot slot) {
  Condition condition(slot);
  condition.handle = false;
  return condition;
}

struct Step {
  const char* function;
  std::vector<Expect> args;  // one for each argument, or none to ignore them
  Expect result = Any();
  Condition onlyIf = kNoSlot;
  unsigned flags = 0;
};

using Sequence = std::vector<Step>;

Sequence Join(std::initializer_list<Sequence> parts);
// The same steps, made once for each snapshot entry.
Sequence EachEntry(Sequence steps);

// The calls are exactly what the table asks for, in its order.
::testing::AssertionResult MatchCalls(const Sequence& expected,
                                      const std::vector<Call>& calls);
// The same for a run that is still under way: the calls so far are the
// table's first steps (the last of them may not have returned yet), and
// the rest of the table may still come.
::testing::AssertionResult MatchCallsSoFar(const Sequence& expected,
                                           const std::vector<Call>& calls);

// Each process the run tried to open, in the order it tried them, and
// whether the open gave a handle.  The tables make sure that each handle
// was trimmed and closed once.
struct Visit {
  uint32_t id;
  bool opened;
  bool operator==(const Visit& other) const {
    return id == other.id && opened == other.opened;
  }
};
std::vector<Visit> Visits(const std::vector<Call>& calls);
// Where ID stands among the visits; visits.size() when it is not there.
size_t VisitOf(const std::vector<Visit>& visits, uint32_t id);
bool Opened(const std::vector<Visit>& visits, uint32_t id);
std::ostream& operator<<(std::ostream& out, const Visit& visit);

// The Nth call (from 1) of FUNCTION, or null.
const Call* NthCall(const std::vector<Call>& calls, const std::string& function,
                    int nth = 1);
size_t CountOf(const std::vector<Call>& calls, const std::string& function);
