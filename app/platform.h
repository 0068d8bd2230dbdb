// The one place where the program meets Windows.
//
// The program's logic is written as templates over a type that supplies
// the platform calls as static members.  The product instantiates it with
// Win32 below, whose members forward unchanged to kernel32 and user32 and
// are inlined away; the tests instantiate it with a scripted fake.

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
    return ::MessageBoxW(owner, text, caption, style);
  }
};
