// The one place where the program meets Windows.
//
// The program's logic is written as templates over a type that supplies
// the platform calls as static members: Win32, below, for the product.
// Each member hands its function, with the function's name, to a Through
// type, which makes the call: Direct makes it at once, and is inlined away,
// so that Win32 costs nothing over calling kernel32 itself.  The tests put
// their own Through in its place, the scripted platform that records and
// answers each call and the benchmark's, which times it; so the calls are
// written here alone, and a new one needs nothing more of either.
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

template <class Through>
struct Platform {
  static HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
    return Through::Call("CreateToolhelp32Snapshot", ::CreateToolhelp32Snapshot,
                         flags, processId);
  }
  static BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) {
    return Through::Call("Process32First", ::Process32First, snapshot, entry);
  }
  static BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) {
    return Through::Call("Process32Next", ::Process32Next, snapshot, entry);
  }
  static HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId) {
    return Through::Call("OpenProcess", ::OpenProcess, access, inherit,
                         processId);
  }
  static BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum,
                                       SIZE_T maximum) {
    return Through::Call("SetProcessWorkingSetSize", ::SetProcessWorkingSetSize,
                         process, minimum, maximum);
  }
  static BOOL CloseHandle(HANDLE handle) {
    return Through::Call("CloseHandle", ::CloseHandle, handle);
  }
  static LPWSTR GetCommandLineW() {
    return Through::Call("GetCommandLineW", ::GetCommandLineW);
  }
  static int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption,
                         UINT style) {
    return Through::Call("MessageBoxW", ShowBox, owner, text, caption, style);
  }

 private:
  static int ShowBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
    HMODULE user32 =
        ::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!user32) return 0;
    // Through void*, since a FARPROC is no function type of its own.
    auto show = reinterpret_cast<decltype(&::MessageBoxW)>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "MessageBoxW")));
    return show ? show(owner, text, caption, style) : 0;
  }
};

// The product's: each call made as it comes.
struct Direct {
  template <class Function, class... Args>
  static auto Call(const char*, Function function, Args... args) {
    return function(args...);
  }
};

using Win32 = Platform<Direct>;
