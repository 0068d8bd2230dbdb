// The real Orlavine.exe under Wine: what it calls, in which order, what it
// shows, and how it ends, with exact command lines.  The injector is the
// witness of every call; the tables of what a run must call are in runs.h.

#include <gtest/gtest.h>

#include <set>

#include "display.h"
#include "injector.h"
#include "printable.h"
#include "child.h"
#include "runs.h"
#include "skip.h"

#include <psapi.h>

TEST(RealRun, TrimsEveryProcessOfOneSnapshotItself) {
  // On a 64-bit Windows, 64-bit processes too: the 32-bit program opens and
  // trims them through WoW64 with the same calls.
  std::vector<std::pair<Bits, Child>> idle;
  for (Bits bits : HelperWidths()) {
    idle.emplace_back(bits, StartHelper(L"idle", L"", bits));
    ASSERT_TRUE(idle.back().second.started()) << Name(bits) << " helper";
  }
  EndedRun run = RunToItsEnd(L"Orlavine.exe /s");
  ASSERT_TRUE(run.error.empty()) << run.error;
  ASSERT_TRUE(run.ended) << "the program did not end by itself";
  EXPECT_TRUE(MatchCalls(kRunSilent, run.calls));
  std::vector<Visit> visits = Visits(run.calls);
  for (const auto& [bits, child] : idle)
    EXPECT_TRUE(Opened(visits, child.id())) << "the " << Name(bits) << " idle helper";
  EXPECT_TRUE(Opened(visits, run.processId)) << "the program's own process";
  std::set<uint32_t> ids;
  for (const Visit& visit : visits) EXPECT_TRUE(ids.insert(visit.id).second) << visit.id;
  EXPECT_EQ(run.exitCode, 0u);
}

struct SilentCase {
  const wchar_t* commandLine;
};

std::ostream& operator<<(std::ostream& out, const SilentCase& c) {
  return out << Printable(c.commandLine);
}

class RealRunSilently : public ::testing::TestWithParam<SilentCase> {};

TEST_P(RealRunSilently, ShowsNoWindowAndEndsByItself) {
  EndedRun run = RunToItsEnd(GetParam().commandLine);
  ASSERT_TRUE(run.error.empty()) << run.error;
  ASSERT_TRUE(run.ended) << "the program did not end by itself";
  EXPECT_FALSE(run.noticeShown);
  EXPECT_TRUE(MatchCalls(kRunSilent, run.calls));
  EXPECT_FALSE(run.LoadedDll(L"user32.dll")) << "a silent run needs nothing of user32";
  EXPECT_TRUE(run.faults.empty()) << run.faults[0];
  EXPECT_EQ(run.exitCode, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RealRunSilently,
    ::testing::Values(SilentCase{L"Orlavine.exe /s"}, SilentCase{L"Orlavine.exe /S"},
                      SilentCase{L"Orlavine.exe /S "},
                      SilentCase{L"Orlavine.exe    /s   "},
                      SilentCase{L"\"C:\\dir with space\\Orlavine.exe\" /s"},
                      SilentCase{L"\"C:\\dir with space\\Orlavine.exe\"/S"}));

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
    SetForegroundWindow(window_);
    SetActiveWindow(window_);
  }
  ~WindowInFront() { DestroyWindow(window_); }
  HWND window() const { return window_; }

 private:
  HWND window_;
};

}  // namespace

struct NoticeCase {
  const wchar_t* commandLine;
  Dismiss how;
  bool behindAnotherWindow;
};

std::ostream& operator<<(std::ostream& out, const NoticeCase& c) {
  return out << Printable(c.commandLine) << " dismissed with " << Name(c.how)
             << (c.behindAnotherWindow ? ", another window in front" : "");
}

class RealRunWithNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(RealRunWithNotice, ShowsTheNoticeAfterTheWalkAndEndsWhenItIsDismissed) {
  Injector run(GetParam().commandLine);
  ASSERT_TRUE(run.started());
  HWND box = run.WaitForWindow(kCaption, kPatience);
  ASSERT_NE(box, nullptr) << "no notice appeared";

  // The box is up: the walk is over, user32 was loaded for it, and nothing
  // has come after the box.
  Seen seen = run.seen();
  ASSERT_TRUE(seen.error.empty()) << seen.error;
  EXPECT_TRUE(MatchCallsSoFar(kRunNotice, seen.calls));
  ASSERT_FALSE(seen.calls.empty());
  EXPECT_EQ(seen.calls.back().function, "MessageBoxW");
  EXPECT_FALSE(seen.calls.back().returned) << "the box is up, so MessageBoxW has not returned";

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
    // What the case needs is a notice that is not the active window.
    ASSERT_NE(GetForegroundWindow(), box) << "the notice is still in front";
    if (UnderWine()) {
      ASSERT_EQ(GetForegroundWindow(), front->window()) << "the other window is not in front";
    }
  }
  DismissNotice(box, GetParam().how);
  ASSERT_TRUE(run.WaitForExit(kPatience))
      << "the program did not end when the notice was dismissed";
  EXPECT_EQ(run.ExitCode(), 0u);
  seen = run.seen();
  EXPECT_TRUE(MatchCalls(kRunNotice, seen.calls));
  EXPECT_TRUE(seen.faults.empty()) << seen.faults[0];
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RealRunWithNotice,
    ::testing::Values(
        NoticeCase{L"Orlavine.exe", Dismiss::kOkButton, false},
        NoticeCase{L"\"C:\\dir with space\\Orlavine.exe\"", Dismiss::kOkButton, false},
        NoticeCase{L"Orlavine.exe\t/s", Dismiss::kOkButton, false},
        NoticeCase{L"Orlavine.exe /s now", Dismiss::kOkButton, false},
        NoticeCase{L"Orlavine.exe -s", Dismiss::kOkButton, false},
        NoticeCase{L"Orlavine.exe /silent", Dismiss::kOkButton, false},
        NoticeCase{L"Orlavine.exe s", Dismiss::kOkButton, false},
        NoticeCase{L"Orlavine.exe /r", Dismiss::kOkButton, false},
        NoticeCase{L"Orlavine.exe \u000fs", Dismiss::kOkButton, false},
        NoticeCase{L"Orlavine.exe /s\t", Dismiss::kOkButton, false},
        NoticeCase{L"\"Orlavine.exe /s\"", Dismiss::kOkButton, false},
        NoticeCase{L"Orlavine.exe", Dismiss::kCloseButton, false},
        NoticeCase{L"Orlavine.exe", Dismiss::kEscape, false},
        NoticeCase{L"Orlavine.exe", Dismiss::kOkButton, true},
        NoticeCase{L"Orlavine.exe", Dismiss::kCloseButton, true},
        NoticeCase{L"Orlavine.exe", Dismiss::kEscape, true}));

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
