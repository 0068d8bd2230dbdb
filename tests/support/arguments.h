// Paths and arguments as the small programs of the test frame (the
// launcher and the runner) hand them on.  Paths come from Linux scripts
// too: under Wine a Unix path is mapped the way Wine itself maps file
// names; anything else is used as it is.

#pragma once

#include <string>

#include "wine.h"

inline std::wstring MappedPath(const std::wstring& path) {
  if (path.empty() || path[0] != L'/') return path;
  std::wstring dos = WineDosPath(Utf8(path));
  return dos.empty() ? path : dos;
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
