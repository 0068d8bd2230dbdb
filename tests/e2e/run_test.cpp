// The real Orlavine.exe under Wine: what it calls, in which order, what it
// shows, and how it ends, with exact command lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "launch.h"
#include "walk.h"

#include <psapi.h>

namespace {

// How a user may dismiss the notice.
enum class Dismiss { kOkButton, kCloseButton, kEscape };

struct Controls {
  HWND okButton = nullptr;
  int buttons = 0;
  std::wstring texts;  // of the static controls, one per line
  bool hasIcon = false;
};

BOOL CALLBACK CollectControl(HWND control, LPARAM param) {
  auto* controls = reinterpret_cast<Controls*>(param);
  wchar_t kind[64] = {}, text[256] = {};
  GetClassNameW(control, kind, 64);
  GetWindowTextW(control, text, 256);
  if (!_wcsicmp(kind, L"Button")) {
    ++controls->buttons;
    if (!wcscmp(text, L"OK")) controls->okButton = control;
  } else if (!_wcsicmp(kind, L"Static")) {
    if ((GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      LRESULT icon = 0;
      SendMessageTimeoutW(control, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000,
                          reinterpret_cast<PDWORD_PTR>(&icon));
      controls->hasIcon = controls->hasIcon || icon != 0;
    } else if (IsWindowVisible(control) && *text) {
      controls->texts += std::wstring(text) + L"\n";
    }
  }
  return TRUE;
}

// Saves what the screen shows of WINDOW as a 24-bit BMP file.
bool SaveScreenshot(HWND window, const std::wstring& path) {
  RECT area;
  if (!GetWindowRect(window, &area)) return false;
  int width = area.right - area.left, height = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, picture);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  DWORD stride = (width * 3 + 3) & ~3, bytes = stride * height;
  std::vector<char> pixels(bytes);
  GetDIBits(memory, picture, 0, height, pixels.data(),
            reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file = {0x4D42, static_cast<DWORD>(sizeof file + sizeof info + bytes),
                           0, 0, sizeof file + sizeof info};
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(out, &file, sizeof file, &written, nullptr) &&
            WriteFile(out, &info, sizeof info, &written, nullptr) &&
            WriteFile(out, pixels.data(), bytes, &written, nullptr);
  CloseHandle(out);
  return ok;
}

void Press(HWND box, const Controls& controls, Dismiss how) {
  switch (how) {
    case Dismiss::kOkButton:
      PostMessageW(controls.okButton, BM_CLICK, 0, 0);
      break;
    case Dismiss::kCloseButton:
      PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case Dismiss::kEscape:
      // Keys go to the control that has the focus, the OK button; the
      // box's own message loop turns Escape into its cancel command.
      PostMessageW(controls.okButton, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
      PostMessageW(controls.okButton, WM_KEYUP, VK_ESCAPE, 0xC0010001);
      break;
  }
}

}  // namespace

TEST_F(RealRun, TrimsEveryProcessOfOneSnapshotItself) {
  // On a 64-bit Windows, 64-bit processes too: the 32-bit program opens and
  // trims them through WoW64 with the same calls.
  std::vector<std::pair<Bits, Child>> idle;
  for (Bits bits : HelperWidths()) {
    idle.emplace_back(bits, StartHelper(L"idle", L"", bits));
    ASSERT_TRUE(idle.back().second.started()) << Name(bits) << " helper";
  }
  SilentRun run;
  // Every entry opened with the set-quota right alone, not inheritable,
  // each handle trimmed with both sizes at (SIZE_T)-1 and closed once.
  ASSERT_TRUE(RunToItsEnd(L"Orlavine.exe /s", &run));
  const Walk& walk = run.walk;
  for (const auto& [bits, child] : idle)
    EXPECT_TRUE(Has(walk.trimmed, child.id()))
        << "the " << Name(bits) << " idle helper was not trimmed";
  EXPECT_TRUE(Has(walk.trimmed, run.processId))
      << "the program's own process was not trimmed";
  EXPECT_EQ(std::set<DWORD>(walk.visited.begin(), walk.visited.end()).size(),
            walk.visited.size())
      << "an entry was handed on twice";
  ASSERT_EQ(run.calls.size(), walk.end + 2);
  EXPECT_EQ(run.calls[walk.end].name, "GetCommandLineW");
  EXPECT_EQ(run.calls[walk.end + 1].name, "ExitProcess");
  EXPECT_EQ(run.calls[walk.end + 1].Arg(0), 0u);
  EXPECT_EQ(run.exitCode, 0u);
}

struct SilentCase {
  const wchar_t* commandLine;
};

std::ostream& operator<<(std::ostream& out, const SilentCase& c) {
  return out << Printable(c.commandLine);
}

class RealRunSilently : public RealRun,
                        public ::testing::WithParamInterface<SilentCase> {};

TEST_P(RealRunSilently, ShowsNoWindowAndEndsByItself) {
  Orlavine run(GetParam().commandLine);
  EXPECT_EQ(run.process().WaitForWindow(kCaption, kPatience), nullptr);
  ASSERT_TRUE(run.process().WaitForExit(kPatience));
  EXPECT_EQ(run.process().ExitCode(), 0u);
  // The calls themselves, where Wine's relay trace shows them; elsewhere
  // the walk tests read them through the injector.
  if (!Trace::Available()) return;
  std::vector<TracedCall> calls = run.Calls();
  Walk walk;
  ASSERT_TRUE(ReadWalk(calls, &walk));
  // The silent run does not even load user32.
  for (const TracedCall& call : calls) {
    EXPECT_NE(call.name, "MessageBoxW");
    EXPECT_NE(call.name, "LoadLibraryExW");
  }
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().name, "ExitProcess");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RealRunSilently,
    ::testing::Values(SilentCase{L"Orlavine.exe /s"},
                      SilentCase{L"Orlavine.exe /S"},
                      SilentCase{L"Orlavine.exe /S "},
                      SilentCase{L"Orlavine.exe    /s   "},
                      SilentCase{L"\"C:\\dir with space\\Orlavine.exe\" /s"},
                      SilentCase{L"\"C:\\dir with space\\Orlavine.exe\"/S"}));

struct NoticeCase {
  const wchar_t* commandLine;
  Dismiss how;
};

std::ostream& operator<<(std::ostream& out, const NoticeCase& c) {
  static const char* const kHow[] = {"OK", "close button", "Escape"};
  return out << Printable(c.commandLine) << " dismissed with "
             << kHow[static_cast<int>(c.how)];
}

class RealRunWithNotice : public RealRun,
                          public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(RealRunWithNotice, ShowsTheNoticeAfterTheWalkAndEndsWhenItIsDismissed) {
  Orlavine run(GetParam().commandLine);
  HWND box = run.process().WaitForWindow(kCaption, kPatience);
  ASSERT_NE(box, nullptr) << "no notice appeared";
  const bool traced = Trace::Available();

  // The box is up: the walk is over and nothing has come after the box.
  std::vector<TracedCall> calls = run.Calls();
  Walk walk;
  if (traced) {
    ASSERT_TRUE(ReadWalk(calls, &walk));
    ASSERT_EQ(calls.size(), walk.end + 4);
    EXPECT_EQ(calls[walk.end].name, "GetCommandLineW");
    // user32 is loaded for the notice alone, from the system folder alone.
    const TracedCall& load = calls[walk.end + 1];
    EXPECT_EQ(load.dll + "." + load.name, "KERNEL32.LoadLibraryExW");
    ASSERT_EQ(load.args.size(), 3u);
    EXPECT_NE(load.args[0].find("L\"user32.dll\""), std::string::npos) << load.args[0];
    EXPECT_EQ(load.Arg(1), 0u);
    EXPECT_EQ(load.Arg(2), 0x800u) << "LOAD_LIBRARY_SEARCH_SYSTEM32";
    ASSERT_NE(load.retval, 0u);
    const TracedCall& find = calls[walk.end + 2];
    EXPECT_EQ(find.dll + "." + find.name, "KERNEL32.GetProcAddress");
    ASSERT_EQ(find.args.size(), 2u);
    EXPECT_EQ(find.Arg(0), load.retval);
    EXPECT_NE(find.args[1].find("\"MessageBoxW\""), std::string::npos) << find.args[1];
    const TracedCall& notice = calls[walk.end + 3];
    EXPECT_EQ(notice.dll + "." + notice.name, "USER32.MessageBoxW");
    ASSERT_EQ(notice.args.size(), 4u);
    EXPECT_EQ(notice.Arg(0), 0u) << "the notice has no owner window";
    EXPECT_NE(notice.args[1].find("L\"done!\""), std::string::npos);
    EXPECT_NE(notice.args[2].find("L\"Orlavine completed!\""), std::string::npos);
    EXPECT_EQ(notice.Arg(3), 0x40u) << "MB_OK | MB_ICONINFORMATION only";
    EXPECT_FALSE(notice.returned);
  }

  Controls controls;
  EnumChildWindows(box, CollectControl, reinterpret_cast<LPARAM>(&controls));
  EXPECT_EQ(controls.buttons, 1);
  ASSERT_NE(controls.okButton, nullptr) << "no OK button";
  EXPECT_EQ(controls.texts, L"done!\n");
  EXPECT_TRUE(controls.hasIcon) << "no icon in the notice";
  // Where the notice's picture is to be kept (make docs), if anywhere.
  std::wstring screenshot = PathFromEnvironment("ORLAVINE_SCREENSHOT");
  if (!screenshot.empty()) {
    EXPECT_TRUE(SaveScreenshot(box, screenshot));
  }

  Press(box, controls, GetParam().how);
  ASSERT_TRUE(run.process().WaitForExit(kPatience))
      << "the program did not end when the notice was dismissed";
  EXPECT_EQ(run.process().ExitCode(), 0u);
  if (!traced) return;
  calls = run.Calls();
  ASSERT_EQ(calls.size(), walk.end + 5);
  EXPECT_TRUE(calls[walk.end + 3].returned);
  EXPECT_EQ(calls.back().name, "ExitProcess");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RealRunWithNotice,
    ::testing::Values(NoticeCase{L"Orlavine.exe", Dismiss::kOkButton},
                      NoticeCase{L"\"C:\\dir with space\\Orlavine.exe\"",
                                 Dismiss::kOkButton},
                      NoticeCase{L"Orlavine.exe\t/s", Dismiss::kOkButton},
                      NoticeCase{L"Orlavine.exe /s now", Dismiss::kOkButton},
                      NoticeCase{L"Orlavine.exe -s", Dismiss::kOkButton},
                      NoticeCase{L"Orlavine.exe /silent", Dismiss::kOkButton},
                      NoticeCase{L"Orlavine.exe s", Dismiss::kOkButton},
                      NoticeCase{L"\"Orlavine.exe /s\"", Dismiss::kOkButton},
                      NoticeCase{L"Orlavine.exe", Dismiss::kCloseButton},
                      NoticeCase{L"Orlavine.exe", Dismiss::kEscape}));

TEST(Memory, TrimmingLowersTheWorkingSetOfAnotherProcess) {
  if (UnderWine())
    GTEST_SKIP() << "Wine's SetProcessWorkingSetSize reports success and "
                    "frees nothing; this runs on Windows only";
  // On a 64-bit Windows a 64-bit process too, trimmed through WoW64.
  std::vector<std::pair<Bits, Child>> heavy;
  for (Bits bits : HelperWidths()) {
    heavy.emplace_back(bits, StartHelper(L"commit", L"64", bits));
    ASSERT_TRUE(heavy.back().second.started()) << Name(bits) << " helper";
  }
  std::vector<PROCESS_MEMORY_COUNTERS> before(heavy.size());
  for (size_t i = 0; i < heavy.size(); ++i) {
    ASSERT_TRUE(GetProcessMemoryInfo(heavy[i].second.handle(), &before[i],
                                     sizeof before[i]));
    ASSERT_GE(before[i].WorkingSetSize, SIZE_T{64} << 20);
  }
  Child run = Child::Start(OrlavinePath(), L"Orlavine.exe /s", false);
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
  if (world.empty()) GTEST_SKIP() << "not run in one of the Wine worlds of the tests";
  ASSERT_TRUE(world == L"win32" || world == L"win64") << Printable(world);
  EXPECT_EQ(HelperWidths().size(), world == L"win64" ? 2u : 1u);
}
