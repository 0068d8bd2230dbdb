// Wide texts as test output can show them: in double quotes, with anything
// but printable ASCII (and the backslash) written as \uXXXX.

#pragma once

#include <cstdio>
#include <string>

inline std::string Printable(const std::wstring& text) {
  std::string out = "\"";
  for (wchar_t c : text) {
    if (c >= 0x20 && c < 0x7f && c != L'\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out + "\"";
}
