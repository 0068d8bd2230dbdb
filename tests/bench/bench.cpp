// The benchmark behind `make bench`: the whole run of `Orlavine.exe /s`,
// from CreateProcessW to its end, against two yardsticks built the same
// way: the empty program, which imports the same calls from kernel32 and
// ends at once, and the floor program, which makes exactly the silent
// run's calls with nothing between them.  The three run in a shuffled
// order in each round, with 0, 25 and 100 extra idle processes alive.  It
// prints, for each, the median with a 95% interval, the minimum and the
// maximum, and the medians of the paired ratios with their intervals.
//   bench [ROUNDS]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "child.h"

namespace {

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

// The wall time of one whole run, from CreateProcessW to its end.
double TimeRun(const std::wstring& program, const wchar_t* commandLine) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  Child child = Child::Start(program, commandLine);
  if (!child.started() || !child.WaitForExit(kPatience) || child.ExitCode() != 0) return -1;
  QueryPerformanceCounter(&end);
  return Seconds(start, end);
}

// The median and a distribution-free 95% interval for it, from the order
// statistics: no assumption about how the times are spread.
struct Summary {
  double median, low, high, min, max;
};

Summary Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size(), middle = n / 2;
  double half = 1.96 * std::sqrt(double(n)) / 2;
  size_t low = static_cast<size_t>(std::max(0.0, std::floor(n / 2.0 - half)));
  size_t high = std::min(n - 1, static_cast<size_t>(std::ceil(n / 2.0 + half)) - 1);
  double median = n % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {median, values[low], values[high], values.front(), values.back()};
}

struct Program {
  const char* name;
  std::wstring path;
  const wchar_t* commandLine;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 41;
  const Program programs[] = {
      {"Orlavine /s", OrlavinePath(), L"Orlavine.exe /s"},
      {"empty", TestFile(EMPTY_EXE), L"empty.exe"},
      {"floor", TestFile(FLOOR_EXE), L"floor.exe /s"},
  };
  std::mt19937 random(20261222);
  std::vector<Child> idle;
  std::printf("%-6s %-12s %9s %19s %9s %9s\n", "extra", "program", "median ms",
              "95% interval", "min", "max");
  for (int extra : {0, 25, 100}) {
    while (static_cast<int>(idle.size()) < extra) {
      idle.push_back(StartHelper(L"idle"));
      if (!idle.back().started()) {
        std::fprintf(stderr, "bench: an idle helper did not start\n");
        return 1;
      }
    }
    std::vector<std::vector<double>> times(3);
    int order[] = {0, 1, 2};
    for (int round = 0; round < rounds; ++round) {
      std::shuffle(std::begin(order), std::end(order), random);
      for (int which : order) {
        double seconds = TimeRun(programs[which].path, programs[which].commandLine);
        if (seconds < 0) {
          std::fprintf(stderr, "bench: %s did not run to its end\n", programs[which].name);
          return 1;
        }
        times[which].push_back(seconds * 1e3);
      }
    }
    for (int which = 0; which < 3; ++which) {
      Summary s = Summarise(times[which]);
      std::printf("%-6d %-12s %9.2f %9.2f..%-8.2f %9.2f %9.2f\n", extra, programs[which].name,
                  s.median, s.low, s.high, s.min, s.max);
    }
    for (int yardstick : {1, 2}) {
      std::vector<double> ratios;
      for (int round = 0; round < rounds; ++round)
        ratios.push_back(times[0][round] / times[yardstick][round]);
      Summary s = Summarise(ratios);
      std::printf("%-6d %-12s %9.3f %9.3f..%-8.3f %9.3f %9.3f\n", extra,
                  yardstick == 1 ? "ratio/empty" : "ratio/floor", s.median, s.low, s.high,
                  s.min, s.max);
    }
    std::fflush(stdout);
  }
  std::printf("%d rounds, each program once per round in a shuffled order; ratios are of "
              "the runs of one round\n", rounds);
  return 0;
}
