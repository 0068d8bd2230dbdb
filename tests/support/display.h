// Finding the program's windows on the display, reading the notice, and
// dismissing it as a user would.
//
// Each way of dismissing the notice is a message posted to it, not input
// from a keyboard or a mouse, so that it works whichever window has the
// foreground: on a desktop with no window manager, and on a test machine
// where the notice may come up behind another window.

#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

constexpr const wchar_t* kCaption = L"Orlavine completed!";

// A visible top-level window of that process with that title, or null.
HWND VisibleWindowOf(DWORD processId, const wchar_t* title);
// The same, waited for: null when none comes within the time, or when
// ENDED (a handle that is signalled once the process has ended) comes first.
HWND WaitForWindow(DWORD processId, HANDLE ended, const wchar_t* title, DWORD milliseconds);

// What a message box holds.
struct Controls {
  HWND okButton = nullptr;
  int okButtonId = 0;
  int buttons = 0;
  std::wstring texts;  // of the static controls, one per line
  bool hasIcon = false;
};
Controls ReadControls(HWND box);

enum class Dismiss { kOkButton, kCloseButton, kEscape };
const char* Name(Dismiss how);
// OK is the command that the OK button sends its box when it is clicked
// (BM_CLICK itself may fail when the box is not the active window); the
// close button is the system command; Escape goes to the focused button,
// where the box's own message loop turns it into its cancel command.
void DismissNotice(HWND box, Dismiss how);

// Saves what the screen shows of WINDOW as a 24-bit BMP file.
bool SaveScreenshot(HWND window, const std::wstring& path);
