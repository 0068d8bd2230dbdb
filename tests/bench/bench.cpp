// The benchmark behind `make bench`: the whole run of `Orlavine.exe /s`
// against the empty program with the same imports, alternating, with 0, 25
// and 100 extra idle processes alive.  It prints the median of each, their
// ratio, the cost of each further process, and how many platform calls the
// walk made per entry, read from one traced run.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "launch.h"
#include "walk.h"

namespace {

constexpr int kPairs = 15;

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

// The wall time of one whole run, from CreateProcessW to its end.
double TimeRun(const std::wstring& program, const wchar_t* commandLine) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  Child child = Child::Start(program, commandLine, false);
  if (!child.started() || !child.WaitForExit(kPatience)) return -1;
  QueryPerformanceCounter(&end);
  return Seconds(start, end);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle]
                           : (values[middle - 1] + values[middle]) / 2;
}

// The number of snapshot entries, and of platform calls per entry, in one
// traced run; -1 each where there is no trace to read.
struct Shape {
  double entries = -1, callsPerEntry = -1;
};

Shape TracedShape() {
  Shape shape;
  if (!Trace::Available()) return shape;
  SilentRun run;
  if (!RunToItsEnd(L"Orlavine.exe /s", &run) || run.walk.visited.empty())
    return shape;
  shape.entries = double(run.walk.visited.size());
  // Less the snapshot, its first entry and its close: those come once.
  shape.callsPerEntry = double(run.walk.end - 3) / shape.entries;
  return shape;
}

}  // namespace

int main() {
  const std::wstring empty = WindowsPath(EMPTY_EXE);
  std::vector<Child> idle;
  double base = 0;
  std::printf("%-8s %9s %12s %12s %7s %14s %10s\n", "extra", "entries",
              "Orlavine ms", "empty ms", "ratio", "us/process", "calls/entry");
  for (int extra : {0, 25, 100}) {
    while (static_cast<int>(idle.size()) < extra) {
      idle.push_back(StartHelper(L"idle"));
      if (!idle.back().started()) {
        std::fprintf(stderr, "bench: an idle helper did not start\n");
        return 1;
      }
    }
    std::vector<double> ours, theirs;
    for (int pair = 0; pair < kPairs; ++pair) {
      // Alternate which goes first, so neither always runs on a warm cache.
      bool oursFirst = pair % 2 == 0;
      double a = TimeRun(oursFirst ? OrlavinePath() : empty,
                         oursFirst ? L"Orlavine.exe /s" : L"empty.exe");
      double b = TimeRun(oursFirst ? empty : OrlavinePath(),
                         oursFirst ? L"empty.exe" : L"Orlavine.exe /s");
      if (a < 0 || b < 0) {
        std::fprintf(stderr, "bench: a run did not end\n");
        return 1;
      }
      ours.push_back(oursFirst ? a : b);
      theirs.push_back(oursFirst ? b : a);
    }
    double orlavine = Median(ours), baseline = Median(theirs);
    double over = orlavine - baseline;
    Shape shape = TracedShape();
    if (extra == 0) base = over;
    char perProcess[32] = "-";
    if (extra > 0)
      std::snprintf(perProcess, sizeof perProcess, "%.1f",
                    (over - base) / extra * 1e6);
    std::printf("%-8d %9.0f %12.2f %12.2f %7.3f %14s %10.2f\n", extra, shape.entries,
                orlavine * 1e3, baseline * 1e3, orlavine / baseline, perProcess,
                shape.callsPerEntry);
    std::fflush(stdout);
  }
  std::printf("median of %d alternating pairs; us/process: the extra cost of "
              "each further process over the empty program\n", kPairs);
  return 0;
}
