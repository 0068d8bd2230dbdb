// What the test programs need to know of Wine, and the UTF-8 they speak
// with it: whether they run under Wine, and Wine's own mapping of a Unix
// path (which the scripts and the build hand over) to a Windows one.

#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

inline std::wstring Wide(const std::string& utf8) {
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                   nullptr, 0);
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
  return wide;
}

inline std::string Utf8(const std::wstring& wide) {
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                   nullptr, 0, nullptr, nullptr);
  std::string utf8(length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length,
                      nullptr, nullptr);
  return utf8;
}

inline bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The Windows path of UNIX, a Unix path in UTF-8, as Wine maps it (it knows
// its drives and the Unix file names' charset); empty where there is no
// Wine to ask.
inline std::wstring WineDosPath(const std::string& unix) {
  using DosFileName = WCHAR*(CDECL*)(LPCSTR);
  auto toDos = reinterpret_cast<DosFileName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  WCHAR* dos = toDos ? toDos(unix.c_str()) : nullptr;
  if (!dos) return L"";
  std::wstring path(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return path;
}
