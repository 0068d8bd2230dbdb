// The real program on a busy machine: many processes, processes that come
// and go during the walk, a process that refuses the set-quota right, and
// command lines at the length limit.

#include <gtest/gtest.h>

#include <cwchar>

#include "child.h"
#include "real_run.h"

TEST_F(RealRun, TrimsEachOfFortyProcessesAndClosesEveryHandleItOpened) {
  // Of every width this Windows runs, in turn.
  const std::vector<Bits> widths = HelperWidths();
  std::vector<Child> idle;
  for (int i = 0; i < 40; ++i) {
    Bits bits = widths[i % widths.size()];
    idle.push_back(StartHelper(L"idle", L"", bits));
    ASSERT_TRUE(idle.back().started()) << Name(bits) << " helper " << i;
  }
  EndedRun run = Run(L"Orlavine.exe /s");
  EXPECT_TRUE(MatchCalls(kRunSilent, run.calls));  // one close for each open
  std::vector<Visit> visits = Visits(run.calls);
  for (const Child& child : idle) EXPECT_TRUE(Opened(visits, child.id())) << child.id();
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
    EndedRun run = Run(L"Orlavine.exe /s");
    // The exact shape: never an early end once the first entry is read, and
    // no trim or close of any handle but the one just opened.
    ASSERT_TRUE(MatchCalls(kRunSilent, run.calls));
    std::vector<Visit> visits = Visits(run.calls);
    EXPECT_TRUE(Opened(visits, run.processId));
    visited += visits.size();
    for (const Visit& visit : visits) passedOver += !visit.opened;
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

    EndedRun run = Run(L"Orlavine.exe /s");
    EXPECT_TRUE(MatchCalls(kRunSilent, run.calls));  // no trim or close where refused
    std::vector<Visit> visits = Visits(run.calls);
    size_t at = VisitOf(visits, refusing.id());
    ASSERT_LT(at, visits.size()) << "the refusing process was not visited";
    EXPECT_FALSE(visits[at].opened);
    // Processes after it in the snapshot are still trimmed.
    size_t next = VisitOf(visits, later.id()), own = VisitOf(visits, run.processId);
    ASSERT_LT(next, visits.size());
    ASSERT_LT(own, visits.size());
    EXPECT_GT(next, at);
    EXPECT_GT(own, at);
    EXPECT_TRUE(visits[next].opened);
    EXPECT_TRUE(visits[own].opened);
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

std::ostream& operator<<(std::ostream& out, const LongCase& c) { return out << c.name; }

class RealRunWithCommandLine : public RealRunTest,
                               public ::testing::WithParamInterface<LongCase> {};

std::wstring Padded(std::wstring head, wchar_t fill, std::wstring tail = L"") {
  head.append(kLongest - head.size() - tail.size(), fill);
  return head + tail;
}

}  // namespace

TEST_P(RealRunWithCommandLine, EndsAsItsArgumentTextSays) {
  ASSERT_LE(GetParam().commandLine.size(), kLongest);
  EndedRun run = Run(GetParam().commandLine);
  EXPECT_EQ(run.noticeShown, !GetParam().silent);
  EXPECT_TRUE(MatchCalls(GetParam().silent ? kRunSilent : kRunNotice, run.calls));
  EXPECT_EQ(run.exitCode, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, RealRunWithCommandLine,
    ::testing::Values(
        LongCase{"path_alone", L"Orlavine.exe", false},
        LongCase{"quoted_path_alone", L"\"C:\\dir with space\\Orlavine.exe\"", false},
        LongCase{"longest_silent_padded_with_spaces", Padded(L"Orlavine.exe /s", L' '), true},
        LongCase{"longest_path_then_switch", Padded(L"\"C:\\", L'a', L"\\Orlavine.exe\" /s"),
                 true},
        LongCase{"longest_argument_text", Padded(L"Orlavine.exe /s ", L'x'), false},
        LongCase{"longest_unclosed_quote", Padded(L"\"", L'a'), false}),
    [](const ::testing::TestParamInfo<LongCase>& info) { return std::string(info.param.name); });
