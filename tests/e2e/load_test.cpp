// The real program on a busy machine: many processes, processes that come
// and go during the walk, a process that refuses the set-quota right, and
// command lines at the length limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>

#include "walk.h"

namespace {

size_t IndexOf(const Walk& walk, DWORD id) {
  return std::find(walk.visited.begin(), walk.visited.end(), id) -
         walk.visited.begin();
}

}  // namespace

TEST_F(RealRun, TrimsEachOfFortyProcessesAndClosesEveryHandleItOpened) {
  // Of every width this Windows runs, in turn.
  const std::vector<Bits> widths = HelperWidths();
  std::vector<Child> idle;
  for (int i = 0; i < 40; ++i) {
    Bits bits = widths[i % widths.size()];
    idle.push_back(StartHelper(L"idle", L"", bits));
    ASSERT_TRUE(idle.back().started()) << Name(bits) << " helper " << i;
  }
  SilentRun run;
  ASSERT_TRUE(RunToItsEnd(L"Orlavine.exe /s", &run));  // one close per open
  for (const Child& child : idle)
    EXPECT_TRUE(Has(run.walk.trimmed, child.id())) << "process " << child.id();
  EXPECT_EQ(run.calls.size(), run.walk.end + 2);
}

TEST_F(RealRun, CompletesEveryWalkWhileProcessesComeAndGo) {
  wchar_t stopName[64];
  std::swprintf(stopName, 64, L"orlavine-test-stop-%lu", GetCurrentProcessId());
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, stopName);
  ASSERT_NE(stop, nullptr);
  Child churn = StartHelper(L"churn", stopName);
  ASSERT_TRUE(churn.started());
  struct StopChurn {
    HANDLE stop;
    const Child& churn;
    ~StopChurn() {
      SetEvent(stop);
      churn.WaitForExit(kPatience);
      CloseHandle(stop);
    }
  } stopChurn{stop, churn};
  size_t passedOver = 0, visited = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    SilentRun run;
    // The exact shape: never an early end once the first entry is read, and
    // no trim or close of any handle but the one just opened.
    ASSERT_TRUE(RunToItsEnd(L"Orlavine.exe /s", &run));
    EXPECT_TRUE(Has(run.walk.trimmed, run.processId));
    ASSERT_EQ(run.calls.size(), run.walk.end + 2);
    EXPECT_EQ(run.calls.back().name, "ExitProcess");
    visited += run.walk.visited.size();
    passedOver += std::count(run.walk.opened.begin(), run.walk.opened.end(), false);
  }
  // How often a process ended between the snapshot and its turn depends on
  // timing; it is reported, not required.
  RecordProperty("entries", static_cast<int>(visited));
  RecordProperty("passed_over", static_cast<int>(passedOver));
}

TEST_F(RealRun, PassesOverAProcessThatRefusesTheSetQuotaRightAndGoesOn) {
  for (Bits bits : HelperWidths()) {
    SCOPED_TRACE(Name(bits));
    Child refusing = StartHelper(L"refuse", L"", bits);
    ASSERT_TRUE(refusing.started());
    // Windows itself refuses this process to the test too.
    HANDLE probe = OpenProcess(PROCESS_SET_QUOTA, FALSE, refusing.id());
    DWORD error = GetLastError();
    if (probe) CloseHandle(probe);
    ASSERT_EQ(probe, nullptr) << "the empty DACL did not take";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    Child later = StartHelper(L"idle", L"", bits);
    ASSERT_TRUE(later.started());

    SilentRun run;
    ASSERT_TRUE(RunToItsEnd(L"Orlavine.exe /s", &run));  // no close if refused
    const Walk& walk = run.walk;
    size_t at = IndexOf(walk, refusing.id());
    ASSERT_LT(at, walk.visited.size()) << "the refusing process was not visited";
    EXPECT_FALSE(walk.opened[at]);
    EXPECT_FALSE(Has(walk.trimmed, refusing.id()));
    // Processes after it in the snapshot are still trimmed.
    ASSERT_GT(IndexOf(walk, later.id()), at);
    EXPECT_TRUE(Has(walk.trimmed, later.id()));
    EXPECT_GT(IndexOf(walk, run.processId), at);
    EXPECT_TRUE(Has(walk.trimmed, run.processId));
  }
}

namespace {

// The longest command line that CreateProcessW takes: 32,767 characters
// with the terminating null.
constexpr size_t kLongest = 32766;

struct LongCase {
  const char* name;
  std::wstring commandLine;
  bool silent;
};

std::ostream& operator<<(std::ostream& out, const LongCase& c) {
  return out << c.name;
}

class RealRunWithCommandLine : public RealRun,
                               public ::testing::WithParamInterface<LongCase> {};

std::wstring Padded(std::wstring head, wchar_t fill, std::wstring tail = L"") {
  head.append(kLongest - head.size() - tail.size(), fill);
  return head + tail;
}

}  // namespace

TEST_P(RealRunWithCommandLine, EndsAsItsArgumentTextSays) {
  ASSERT_LE(GetParam().commandLine.size(), kLongest);
  Orlavine run(GetParam().commandLine);
  ASSERT_TRUE(run.process().started());
  HWND box = run.process().WaitForWindow(kCaption, kPatience);
  if (GetParam().silent) {
    EXPECT_EQ(box, nullptr);
  } else {
    ASSERT_NE(box, nullptr);
    PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  ASSERT_TRUE(run.process().WaitForExit(kPatience));
  EXPECT_EQ(run.process().ExitCode(), 0u);
  if (!Trace::Available()) return;  // the calls, where Wine's relay trace has them
  std::vector<TracedCall> calls = run.Calls();
  Walk walk;
  ASSERT_TRUE(ReadWalk(calls, &walk));
  // The command line and the end; with the notice, user32's load, the
  // look-up of MessageBoxW and the notice between them.
  ASSERT_EQ(calls.size(), walk.end + (GetParam().silent ? 2 : 5));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, RealRunWithCommandLine,
    ::testing::Values(
        LongCase{"path_alone", L"Orlavine.exe", false},
        LongCase{"quoted_path_alone", L"\"C:\\dir with space\\Orlavine.exe\"", false},
        LongCase{"longest_silent_padded_with_spaces",
                 Padded(L"Orlavine.exe /s", L' '), true},
        LongCase{"longest_path_then_switch",
                 Padded(L"\"C:\\", L'a', L"\\Orlavine.exe\" /s"), true},
        LongCase{"longest_argument_text",
                 Padded(L"Orlavine.exe /s ", L'x'), false},
        LongCase{"longest_unclosed_quote", Padded(L"\"", L'a'), false}),
    [](const ::testing::TestParamInfo<LongCase>& info) {
      return std::string(info.param.name);
    });
