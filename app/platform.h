// The one place where the program meets Windows.
//
// The program's logic is written as templates over a type that supplies
// the platform calls as static members.  The product instantiates it with
// Win32 below; the tests instantiate it with a scripted fake.  Each member
// of Win32 forwards unchanged to kernel32 and is inlined away, except
// MessageBoxW, which does more.
//
// The notice is the one thing that needs user32, and loading user32 pulls
// in a dozen more DLLs, which would be most of a silent run's time.  So the
// program imports kernel32 alone, and MessageBoxW loads user32, from the
// system folder only, and looks the box up in it; if either fails there is
// simply no notice.

#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

struct Win32 {
  static HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
    return ::CreateToolhelp32Snapshot(flags, processId);
  }
  static BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) {
    return ::Process32First(snapshot, entry);
  }
  static BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) {
    return ::Process32Next(snapshot, entry);
  }
  static HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId) {
    return ::OpenProcess(access, inherit, processId);
  }
  static BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum,
                                       SIZE_T maximum) {
    return ::SetProcessWorkingSetSize(process, minimum, maximum);
  }
  static BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }
  static LPWSTR GetCommandLineW() { return ::GetCommandLineW(); }
  static int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption,
                         UINT style) {
    HMODULE user32 =
        ::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!user32) return 0;
    // Through void*, since a FARPROC is no function type of its own.
    auto show = reinterpret_cast<decltype(&::MessageBoxW)>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "MessageBoxW")));
    return show ? show(owner, text, caption, style) : 0;
  }
};
