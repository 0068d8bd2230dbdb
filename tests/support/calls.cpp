// See calls.h.

#include "calls.h"

#include <algorithm>
#include <cstdio>

#include "printable.h"

namespace {

const char* const kSlotNames[kSlotCount] = {"", "snapshot", "record", "process", "user32",
                                            "MessageBoxW"};

std::string Number(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, value < 10 ? "%u" : "0x%x", value);
  return text;
}

bool IsHandle(uint32_t value) { return value != 0 && value != 0xFFFFFFFF; }

std::string Describe(const Expect& expect) {
  switch (expect.kind) {
    case Expect::kAny: return "*";
    case Expect::kIs: return Number(expect.value);
    case Expect::kIsNot: return "not " + Number(expect.value);
    case Expect::kSame: return std::string("=") + kSlotNames[expect.slot];
    case Expect::kKeep: return std::string("*>") + kSlotNames[expect.slot];
    case Expect::kKeepHandle: return std::string("handle>") + kSlotNames[expect.slot];
    case Expect::kText: return Printable(expect.text);
  }
  return "?";
}

std::string Describe(const Step& step) {
  std::string text = std::string(step.function) + "(";
  for (size_t i = 0; i < step.args.size(); ++i) text += (i ? ", " : "") + Describe(step.args[i]);
  text += ")";
  if (step.result.kind != Expect::kAny) text += " = " + Describe(step.result);
  if (step.onlyIf.slot != kNoSlot)
    text += std::string(step.onlyIf.handle ? " if " : " if no ") + kSlotNames[step.onlyIf.slot];
  if (step.flags & kOptional) text += " [optional]";
  if (step.flags & kUnderWay) text += " [under way]";
  if (step.flags & kAgainWhileOne) text += " [next entry while 1]";
  else if (step.flags & kEachEntry) text += " [each entry]";
  return text;
}

std::string Describe(const Call& call) {
  std::string text = call.function + "(";
  for (size_t i = 0; i < call.args.size(); ++i) {
    text += i ? ", " : "";
    text += i < call.texts.size() && !call.texts[i].empty() ? Printable(call.texts[i])
                                                            : Number(call.args[i]);
  }
  text += ")";
  if (!call.returned) return text + " (under way)";
  return text + " = " + Number(call.result) + (call.injected ? " (injected)" : "");
}

class Matcher {
 public:
  Matcher(const Sequence& expected, const std::vector<Call>& calls)
      : expected_(expected), calls_(calls) {}

  ::testing::AssertionResult Run(bool soFar) {
    soFar_ = soFar;
    size_t i = 0, j = 0;
    while (i < expected_.size()) {
      const Step& step = expected_[i];
      const Condition& when = step.onlyIf;
      if (when.slot != kNoSlot && kept_[when.slot] && IsHandle(slots_[when.slot]) != when.handle) {
        // Not made; what it would have kept is no handle, for the steps
        // that depend on it.
        if (Keeps(step.result)) Set(step.result.slot, 0);
        ++i;
        continue;
      }
      if (j == calls_.size() && soFar) return ::testing::AssertionSuccess();
      if (j < calls_.size() && Matches(step, calls_[j], j + 1 == calls_.size())) {
        rows_.push_back({Describe(step), Describe(calls_[j])});
        Keep(step, calls_[j]);
        bool again = (step.flags & kAgainWhileOne) && calls_[j].returned && calls_[j].result == 1;
        ++j;
        if (again) {
          while (i > 0 && (expected_[i - 1].flags & kEachEntry)) --i;
        } else {
          ++i;
        }
        continue;
      }
      if (step.flags & kOptional) {
        ++i;
        continue;
      }
      return Differ(i, j);
    }
    if (j < calls_.size()) return Differ(i, j);
    return ::testing::AssertionSuccess();
  }

 private:
  static bool Keeps(const Expect& expect) {
    return expect.kind == Expect::kKeep || expect.kind == Expect::kKeepHandle;
  }

  bool Fits(const Expect& expect, uint32_t value, const std::wstring& text) const {
    switch (expect.kind) {
      case Expect::kAny:
      case Expect::kKeep: return true;
      case Expect::kKeepHandle: return IsHandle(value);
      case Expect::kIs: return value == expect.value;
      case Expect::kIsNot: return value != expect.value;
      case Expect::kSame: return kept_[expect.slot] && value == slots_[expect.slot];
      case Expect::kText: return text == expect.text;
    }
    return false;
  }

  bool Matches(const Step& step, const Call& call, bool last) const {
    if (call.function != step.function) return false;
    // Under way exactly where the table says so; in a run that is still
    // going, its last call may not have returned yet either.
    if (step.flags & kUnderWay) {
      if (call.returned) return false;
    } else if (!call.returned && !(soFar_ && last)) {
      return false;
    }
    if (!step.args.empty() && step.args.size() != call.args.size()) return false;
    static const std::wstring kNoText;
    for (size_t i = 0; i < step.args.size(); ++i)
      if (!Fits(step.args[i], call.args[i], i < call.texts.size() ? call.texts[i] : kNoText))
        return false;
    if (step.result.kind == Expect::kAny || step.result.kind == Expect::kKeep) return true;
    return call.returned && Fits(step.result, call.result, kNoText);
  }

  void Keep(const Step& step, const Call& call) {
    for (size_t i = 0; i < step.args.size(); ++i)
      if (Keeps(step.args[i])) Set(step.args[i].slot, call.args[i]);
    if (Keeps(step.result) && call.returned) Set(step.result.slot, call.result);
  }
  void Set(Slot slot, uint32_t value) {
    slots_[slot] = value;
    kept_[slot] = true;
  }

  // Both sides, matched rows first, then the first difference, marked, and
  // what follows it on each side.
  ::testing::AssertionResult Differ(size_t i, size_t j) const {
    constexpr size_t kBefore = 12, kAfter = 6;
    struct Row {
      const char* mark;
      std::string expected, actual;
    };
    std::vector<Row> rows = {{"  ", "expected", "actual"}};
    size_t first = rows_.size() > kBefore ? rows_.size() - kBefore : 0;
    if (first) rows.push_back({"  ", "...", "..."});
    for (size_t k = first; k < rows_.size(); ++k)
      rows.push_back({"  ", rows_[k].first, rows_[k].second});
    for (size_t k = 0; k <= kAfter; ++k) {
      bool step = i + k < expected_.size(), call = j + k < calls_.size();
      if (k && !step && !call) break;
      rows.push_back({k ? "  " : "> ",
                      step ? Describe(expected_[i + k]) : k ? "" : "(the table ends here)",
                      call ? Describe(calls_[j + k]) : k ? "" : "(no more calls)"});
    }
    size_t width = 0;
    for (const Row& row : rows) width = std::max(width, row.expected.size());
    std::string text =
        "the calls differ from the table at call " + std::to_string(j) + " (marked >):\n";
    for (const Row& row : rows)
      text += row.mark + row.expected + std::string(width - row.expected.size(), ' ') + " | " +
              row.actual + "\n";
    return ::testing::AssertionFailure() << text;
  }

  const Sequence& expected_;
  const std::vector<Call>& calls_;
  bool soFar_ = false;
  uint32_t slots_[kSlotCount] = {};
  bool kept_[kSlotCount] = {};
  std::vector<std::pair<std::string, std::string>> rows_;
};

}  // namespace

Sequence Join(std::initializer_list<Sequence> parts) {
  Sequence all;
  for (const Sequence& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Sequence EachEntry(Sequence steps) {
  for (Step& step : steps) step.flags |= kEachEntry;
  return steps;
}

::testing::AssertionResult MatchCalls(const Sequence& expected, const std::vector<Call>& calls) {
  return Matcher(expected, calls).Run(false);
}

::testing::AssertionResult MatchCallsSoFar(const Sequence& expected,
                                           const std::vector<Call>& calls) {
  return Matcher(expected, calls).Run(true);
}

std::vector<Visit> Visits(const std::vector<Call>& calls) {
  std::vector<Visit> visits;
  for (const Call& call : calls)
    if (call.function == "OpenProcess" && call.args.size() == 3)
      visits.push_back({call.args[2], call.returned && call.result != 0});
  return visits;
}

size_t VisitOf(const std::vector<Visit>& visits, uint32_t id) {
  return std::find_if(visits.begin(), visits.end(),
                      [id](const Visit& visit) { return visit.id == id; }) -
         visits.begin();
}

bool Opened(const std::vector<Visit>& visits, uint32_t id) {
  size_t at = VisitOf(visits, id);
  return at < visits.size() && visits[at].opened;
}

std::ostream& operator<<(std::ostream& out, const Visit& visit) {
  return out << visit.id << (visit.opened ? " opened" : " not opened");
}

const Call* NthCall(const std::vector<Call>& calls, const std::string& function, int nth) {
  for (const Call& call : calls)
    if (call.function == function && --nth == 0) return &call;
  return nullptr;
}

size_t CountOf(const std::vector<Call>& calls, const std::string& function) {
  return std::count_if(calls.begin(), calls.end(),
                       [&](const Call& call) { return call.function == function; });
}
