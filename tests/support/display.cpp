// See display.h.

#include "display.h"

#include <vector>

namespace {

struct WindowSearch {
  DWORD processId;
  const wchar_t* title;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t title[256];
  if (owner == search->processId && IsWindowVisible(window) &&
      GetWindowTextW(window, title, 256) && !wcscmp(title, search->title)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK CollectControl(HWND control, LPARAM param) {
  auto* controls = reinterpret_cast<Controls*>(param);
  wchar_t kind[64] = {}, text[256] = {};
  GetClassNameW(control, kind, 64);
  GetWindowTextW(control, text, 256);
  if (!_wcsicmp(kind, L"Button")) {
    ++controls->buttons;
    if (!wcscmp(text, L"OK")) {
      controls->okButton = control;
      controls->okButtonId = GetDlgCtrlID(control);
    }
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

}  // namespace

HWND VisibleWindowOf(DWORD processId, const wchar_t* title) {
  WindowSearch search = {processId, title, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForWindow(DWORD processId, HANDLE ended, const wchar_t* title, DWORD milliseconds) {
  DWORD begun = GetTickCount();
  for (;;) {
    if (HWND found = VisibleWindowOf(processId, title)) return found;
    if (GetTickCount() - begun >= milliseconds) return nullptr;
    // The process ending first means no window is coming.
    if (WaitForSingleObject(ended, 20) == WAIT_OBJECT_0)
      return VisibleWindowOf(processId, title);
  }
}

Controls ReadControls(HWND box) {
  Controls controls;
  EnumChildWindows(box, CollectControl, reinterpret_cast<LPARAM>(&controls));
  return controls;
}

const char* Name(Dismiss how) {
  static const char* const kNames[] = {"OK", "close button", "Escape"};
  return kNames[static_cast<int>(how)];
}

void DismissNotice(HWND box, Dismiss how) {
  HWND ok = ReadControls(box).okButton;
  switch (how) {
    case Dismiss::kOkButton:
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
      break;
    case Dismiss::kCloseButton:
      PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case Dismiss::kEscape:
      PostMessageW(ok, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
      PostMessageW(ok, WM_KEYUP, VK_ESCAPE, 0xC0010001);
      break;
  }
}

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
  GetDIBits(memory, picture, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file = {0x4D42, static_cast<DWORD>(sizeof file + sizeof info + bytes), 0, 0,
                           sizeof file + sizeof info};
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(out, &file, sizeof file, &written, nullptr) &&
            WriteFile(out, &info, sizeof info, &written, nullptr) &&
            WriteFile(out, pixels.data(), bytes, &written, nullptr);
  CloseHandle(out);
  return ok;
}
