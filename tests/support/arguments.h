// Paths and arguments as the small programs of the test frame (the
// launcher and the runner) hand them on.  Paths come from Linux scripts
// too: under Wine a Unix path is mapped the way Wine itself maps file
// names; anything else is used as it is.

#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

inline std::wstring MappedPath(const std::wstring& path) {
  if (path.empty() || path[0] != L'/') return path;
  using DosFileName = WCHAR*(CDECL*)(LPCSTR);
  auto toDos = reinterpret_cast<DosFileName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (!toDos) return path;
  int length = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0,
                                   nullptr, nullptr);
  std::string unix(length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, &unix[0], length, nullptr,
                      nullptr);
  WCHAR* dos = toDos(unix.c_str());
  if (!dos) return path;
  std::wstring mapped(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return mapped;
}

// One argument quoted so that CommandLineToArgvW and the C runtime's
// parser give it back unchanged: backslashes are literal except before a
// quote, where each must be doubled, and a quote is escaped.
inline std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // Before the closing quote, every backslash is doubled.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}
