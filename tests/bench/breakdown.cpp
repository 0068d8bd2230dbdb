// Where the pass's time goes: the real Main, instantiated with the
// program's platform with a timer read around each call, run many
// times in this one process with "/s" on its command line, so that no
// notice is shown.  Prints, per kind of call, how many a pass makes and
// the median time they take in a pass; the rest of the pass is the
// program's own code (with the timer's own cost in it).
//   breakdown [PASSES]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imports.h"
#include "modMain.h"

namespace {

int64_t Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// The totals of one pass, for each import that imports.h lists.
struct Totals {
  std::vector<int64_t> ticks = std::vector<int64_t>(Imports().size());
  std::vector<int> calls = std::vector<int>(Imports().size());
};

// Each call made as the product makes it (Direct), with the timer read
// around it and the time added to the row of its import.
struct Timed {
  // Where the pass under way adds up its calls, as the fake platform of
  // the unit tests keeps its world.
  static Totals* totals;

  template <class Function, class... Args>
  static auto Call(const char* name, Function function, Args... args) {
    const Import* import = FindImport(name);
    if (!import) {
      std::fprintf(stderr, "breakdown: %s is not in imports.h\n", name);
      std::exit(1);
    }
    size_t kind = import - Imports().data();
    int64_t begun = Now();
    auto result = Direct::Call(name, function, args...);
    totals->ticks[kind] += Now() - begun;
    ++totals->calls[kind];
    return result;
  }
};

Totals* Timed::totals = nullptr;

using TimedWin32 = Platform<Timed>;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main() {
  const int passes = 51;
  const size_t kinds = Imports().size();
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double us = 1e6 / double(frequency.QuadPart);
  std::vector<std::vector<double>> spent(kinds + 1);
  std::vector<int> calls(kinds);
  for (int pass = 0; pass < passes; ++pass) {
    Totals totals;
    Timed::totals = &totals;
    int64_t begun = Now();
    if (!Main<TimedWin32>()) {
      std::fprintf(stderr, "breakdown: the walk ended early\n");
      return 1;
    }
    int64_t whole = Now() - begun, inCalls = 0;
    for (size_t kind = 0; kind < kinds; ++kind) {
      spent[kind].push_back(double(totals.ticks[kind]) * us);
      calls[kind] = totals.calls[kind];
      inCalls += totals.ticks[kind];
    }
    spent[kinds].push_back(double(whole - inCalls) * us);
  }
  std::printf("%-26s %8s %12s %12s\n", "in one pass", "calls", "median us", "us/call");
  for (size_t kind = 0; kind < kinds; ++kind) {
    if (!calls[kind]) continue;
    double median = Median(spent[kind]);
    std::printf("%-26s %8d %12.1f %12.2f\n", Imports()[kind].name, calls[kind], median,
                median / calls[kind]);
  }
  std::printf("%-26s %8s %12.1f %12s\n", "the program's own code", "-", Median(spent[kinds]),
              "-");
  std::printf("median of %d passes of the real Main in one process\n", passes);
  return 0;
}
