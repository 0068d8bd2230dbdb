// The real Orlavine.exe under Wine: what it calls, in which order, what it
// shows, and how it ends, with the command lines of command_lines.h.  The
// injector is the witness of every call; the tables of what a run must
// call are in runs.h, and what every run must hold is checked by the
// fixture (real_run.h).

#include <gtest/gtest.h>

#include <set>

#include "child.h"
#include "command_lines.h"
#include "display.h"
#include "real_run.h"
#include "skip.h"

#include <psapi.h>
#include <tlhelp32.h>

TEST_F(RealRun, TrimsEveryProcessOfOneSnapshotItself) {
  // On a 64-bit Windows, 64-bit processes too: the 32-bit program opens and
  // trims them through WoW64 with the same calls.
  std::vector<std::pair<Bits, Child>> idle;
  for (Bits bits : HelperWidths()) {
    idle.emplace_back(bits, StartHelper(L"idle", L"", bits));
    ASSERT_TRUE(idle.back().second.started()) << Name(bits) << " helper";
  }
  EndedRun run = Run(L"Orlavine.exe /s");
  EXPECT_TRUE(MatchCalls(kRunSilent, run.calls));
  std::vector<Visit> visits = Visits(run.calls);
  for (const auto& [bits, child] : idle)
    EXPECT_TRUE(Opened(visits, child.id())) << "the " << Name(bits) << " idle helper";
  EXPECT_TRUE(Opened(visits, run.processId)) << "the program's own process";
  std::set<uint32_t> ids;
  for (const Visit& visit : visits) EXPECT_TRUE(ids.insert(visit.id).second) << visit.id;
  EXPECT_EQ(run.exitCode, 0u);
}

class RealRunSilently : public RealRunTest,
                        public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(RealRunSilently, ShowsNoWindowAndEndsByItself) {
  EndedRun run = Run(GetParam().text);
  EXPECT_FALSE(run.noticeShown);
  EXPECT_TRUE(MatchCalls(kRunSilent, run.calls));
  EXPECT_FALSE(run.LoadedDll(L"user32.dll")) << "a silent run needs nothing of user32";
  EXPECT_EQ(run.exitCode, 0u);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, RealRunSilently,
                         ::testing::ValuesIn(CommandLineCases(true, false)));
INSTANTIATE_TEST_SUITE_P(OddFolder, RealRunSilently,
                         ::testing::ValuesIn(CommandLineCases(true, true)));

namespace {

// A window of the test's own, put in front of the notice, as another
// program's window may be on a user's desktop or a test machine.
class WindowInFront {
 public:
  WindowInFront() {
    WNDCLASSW kind = {};
    kind.lpfnWndProc = DefWindowProcW;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"OrlavineTestInFront";
    RegisterClassW(&kind);
    window_ = CreateWindowExW(WS_EX_TOPMOST, kind.lpszClassName, L"in front",
                              WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                              nullptr, kind.hInstance, nullptr);
    tookForeground_ = SetForegroundWindow(window_);
    SetActiveWindow(window_);
  }
  ~WindowInFront() { DestroyWindow(window_); }
  // Windows may refuse the foreground to a program the user is not using;
  // Wine grants it to any.
  bool tookForeground() const { return tookForeground_; }

 private:
  HWND window_;
  bool tookForeground_;
};

// The process whose window is in front of the desktop, or 0 for none.
DWORD ForegroundProcess() {
  DWORD id = 0;
  if (HWND window = GetForegroundWindow()) GetWindowThreadProcessId(window, &id);
  return id;
}

}  // namespace

struct NoticeCase {
  CommandLineCase commandLine;
  Dismiss how;
  bool behindAnotherWindow;
};

std::ostream& operator<<(std::ostream& out, const NoticeCase& c) {
  return out << c.commandLine << " dismissed with " << Name(c.how)
             << (c.behindAnotherWindow ? ", another window in front" : "");
}

class RealRunWithNotice : public RealRunTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(RealRunWithNotice, ShowsTheNoticeAfterTheWalkAndEndsWhenItIsDismissed) {
  Injector& run = Start(GetParam().commandLine.text);
  ASSERT_TRUE(run.started());
  HWND box = run.WaitForWindow(kCaption, kPatience);
  ASSERT_NE(box, nullptr) << "no notice appeared";

  // The box is up: the walk is over, user32 was loaded for it, and the box
  // is the last call, waiting for its user.
  EXPECT_TRUE(MatchCalls(kRunUntilNotice, run.seen().calls));

  Controls controls = ReadControls(box);
  EXPECT_EQ(controls.buttons, 1);
  ASSERT_NE(controls.okButton, nullptr) << "no OK button";
  EXPECT_EQ(controls.okButtonId, IDOK);
  EXPECT_EQ(controls.texts, L"done!\n");
  EXPECT_TRUE(controls.hasIcon) << "no icon in the notice";
  // Where the notice's picture is to be kept (make docs), if anywhere.
  std::wstring screenshot = PathFromEnvironment("ORLAVINE_SCREENSHOT");
  if (!screenshot.empty()) {
    EXPECT_TRUE(SaveScreenshot(box, screenshot));
  }

  std::unique_ptr<WindowInFront> front;
  if (GetParam().behindAnotherWindow) {
    front.reset(new WindowInFront);
    if (UnderWine()) ASSERT_TRUE(front->tookForeground()) << "the other window did not come in front";
    // What the case needs is a notice that is not the active window.  The
    // foreground is the whole desktop's, and the tests running beside this
    // one share it: another test's window may have it by now, but no
    // window of the program may.
    ASSERT_NE(ForegroundProcess(), run.id()) << "the notice is still in front";
  }
  DismissNotice(box, GetParam().how);
  ASSERT_TRUE(run.WaitForExit(kPatience))
      << "the program did not end when the notice was dismissed";
  EXPECT_EQ(run.ExitCode(), 0u);
  EXPECT_TRUE(MatchCalls(kRunNotice, run.seen().calls));
}

namespace {

// Each command line that leaves the notice on, its notice dismissed with
// OK; and the plain one dismissed every other way, also behind another
// window.
std::vector<NoticeCase> NoticeCases(bool oddFolder) {
  std::vector<NoticeCase> cases;
  for (const CommandLineCase& c : CommandLineCases(false, oddFolder))
    cases.push_back({c, Dismiss::kOkButton, false});
  if (oddFolder) return cases;
  const CommandLineCase plain = {L"Orlavine.exe", false};
  for (Dismiss how : {Dismiss::kCloseButton, Dismiss::kEscape})
    cases.push_back({plain, how, false});
  for (Dismiss how : {Dismiss::kOkButton, Dismiss::kCloseButton, Dismiss::kEscape})
    cases.push_back({plain, how, true});
  return cases;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(CommandLines, RealRunWithNotice, ::testing::ValuesIn(NoticeCases(false)));
INSTANTIATE_TEST_SUITE_P(OddFolder, RealRunWithNotice, ::testing::ValuesIn(NoticeCases(true)));

TEST(Memory, TrimmingLowersTheWorkingSetOfAnotherProcess) {
  if (UnderWine())
    SKIP_ON(Platform::kWine,
            "Wine's SetProcessWorkingSetSize reports success and frees nothing; "
            "this runs on Windows only");
  // On a 64-bit Windows a 64-bit process too, trimmed through WoW64.
  std::vector<std::pair<Bits, Child>> heavy;
  for (Bits bits : HelperWidths()) {
    heavy.emplace_back(bits, StartHelper(L"commit", L"64", bits));
    ASSERT_TRUE(heavy.back().second.started()) << Name(bits) << " helper";
  }
  std::vector<PROCESS_MEMORY_COUNTERS> before(heavy.size());
  for (size_t i = 0; i < heavy.size(); ++i) {
    ASSERT_TRUE(GetProcessMemoryInfo(heavy[i].second.handle(), &before[i], sizeof before[i]));
    ASSERT_GE(before[i].WorkingSetSize, SIZE_T{64} << 20);
  }
  Child run = Child::Start(OrlavinePath(), L"Orlavine.exe /s");
  ASSERT_TRUE(run.WaitForExit(kPatience));
  for (size_t i = 0; i < heavy.size(); ++i) {
    PROCESS_MEMORY_COUNTERS after = {};
    ASSERT_TRUE(GetProcessMemoryInfo(heavy[i].second.handle(), &after, sizeof after));
    EXPECT_LT(after.WorkingSetSize, before[i].WorkingSetSize / 4)
        << "the " << Name(heavy[i].first) << " helper";
  }
}

TEST(World, IsTheWindowsItsNameSays) {
  // The 64-bit world must really be one, or its tests would quietly run
  // the 32-bit helpers alone.
  std::wstring world = PathFromEnvironment("ORLAVINE_WORLD");
  // Under Wine the tests run in one of the worlds, which CTest names.
  if (world.empty())
    SKIP_ON(Platform::kWindows, "not run in one of the Wine worlds of the tests");
  ASSERT_TRUE(world == L"win32" || world == L"win64") << Printable(world);
  EXPECT_EQ(HelperWidths().size(), world == L"win64" ? 2u : 1u);
}

namespace {

// That the process with that id is in no job: one that cannot be asked is
// not known to be in none.
::testing::AssertionResult InNoJob(DWORD id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id);
  if (!process) return ::testing::AssertionFailure() << "cannot open it, error " << GetLastError();
  BOOL inJob = TRUE;
  BOOL asked = IsProcessInJob(process, nullptr, &inJob);
  DWORD error = GetLastError();
  CloseHandle(process);
  if (!asked) return ::testing::AssertionFailure() << "IsProcessInJob failed, error " << error;
  if (inJob) return ::testing::AssertionFailure() << "it is in a job";
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(World, KeepsItsDesktopOutOfTheJobsOfTheTests) {
  // Every test program runs in a job that is killed when it ends.  The
  // desktop's process must be in none (a job's end would take it, and with
  // it every other test's windows), and the world must hold the desktop,
  // so that Wine never ends it and starts it again in some test's job
  // (tests/support/desktop.cpp).
  if (PathFromEnvironment("ORLAVINE_WORLD").empty())
    SKIP_ON(Platform::kWindows, "not run in one of the Wine worlds of the tests");
  DWORD desktop = 0;
  GetWindowThreadProcessId(GetDesktopWindow(), &desktop);
  ASSERT_NE(desktop, 0u) << "the desktop window belongs to no process: its process has ended";
  EXPECT_TRUE(InNoJob(desktop)) << "the desktop's process " << desktop;

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  std::vector<DWORD> holders;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (!_wcsicmp(entry.szExeFile, L"desktop.exe")) holders.push_back(entry.th32ProcessID);
  CloseHandle(snapshot);
  ASSERT_EQ(holders.size(), 1u) << "the programs that hold the world's desktop (desktop.exe)";
  EXPECT_TRUE(InNoJob(holders[0])) << "the holder of the desktop, process " << holders[0];
}
