// Where the pass's time goes: the real Main, instantiated with a platform
// that forwards to Win32 and reads a timer around each call, run many
// times in this one process with "/s" on its command line, so that no
// notice is shown.  Prints, per kind of call, how many a pass makes and
// the median time they take in a pass; the rest of the pass is the
// program's own code (with the timer's own cost in it).
//   breakdown [PASSES]

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

size_t IndexOf(const char* name) { return FindImport(name) - Imports().data(); }

struct TimedWin32 {
  // Where the pass under way adds up its calls, as the fake platform of
  // the unit tests keeps its world.
  static Totals* totals;

  template <class F>
  static auto Timed(const char* name, F call) {
    size_t kind = IndexOf(name);
    int64_t begun = Now();
    auto result = call();
    totals->ticks[kind] += Now() - begun;
    ++totals->calls[kind];
    return result;
  }

  static HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
    return Timed("CreateToolhelp32Snapshot",
                 [&] { return Win32::CreateToolhelp32Snapshot(flags, processId); });
  }
  static BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) {
    return Timed("Process32First", [&] { return Win32::Process32First(snapshot, entry); });
  }
  static BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) {
    return Timed("Process32Next", [&] { return Win32::Process32Next(snapshot, entry); });
  }
  static HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId) {
    return Timed("OpenProcess", [&] { return Win32::OpenProcess(access, inherit, processId); });
  }
  static BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum) {
    return Timed("SetProcessWorkingSetSize",
                 [&] { return Win32::SetProcessWorkingSetSize(process, minimum, maximum); });
  }
  static BOOL CloseHandle(HANDLE handle) {
    return Timed("CloseHandle", [&] { return Win32::CloseHandle(handle); });
  }
  static LPWSTR GetCommandLineW() {
    return Timed("GetCommandLineW", [&] { return Win32::GetCommandLineW(); });
  }
  static int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
    return Timed("MessageBoxW", [&] { return Win32::MessageBoxW(owner, text, caption, style); });
  }
};

Totals* TimedWin32::totals = nullptr;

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
    TimedWin32::totals = &totals;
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
