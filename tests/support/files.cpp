// See files.h.

#include "files.h"

#include "wine.h"

namespace {

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder of this test program, with its trailing backslash.
std::wstring OwnFolder() {
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

}  // namespace

std::wstring WindowsPath(const char* builtPath) {
  if (builtPath[0] == '/') {
    std::wstring dos = WineDosPath(builtPath);
    if (!dos.empty()) return dos;
  }
  std::wstring path = Wide(builtPath);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

std::wstring PathFromEnvironment(const char* name) {
  std::wstring wideName = Wide(name);
  DWORD length = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (!length) return L"";
  std::wstring value(length, L'\0');
  value.resize(GetEnvironmentVariableW(wideName.c_str(), &value[0], length));
  // Under Wine the scripts hand on Unix paths.
  return value[0] == L'/' ? WindowsPath(Utf8(value).c_str()) : value;
}

std::wstring TestFile(const char* builtPath) {
  std::wstring built = WindowsPath(builtPath);
  std::wstring name = built.substr(built.find_last_of(L'\\') + 1);
  // A folder named in ORLAVINE_FILES is the only place looked in, so that
  // a run from a copy cannot fall back on the originals unnoticed.
  std::wstring chosen = PathFromEnvironment("ORLAVINE_FILES");
  if (!chosen.empty()) return chosen + L"\\" + name;
  std::wstring beside = OwnFolder() + name;
  return Exists(beside) ? beside : built;
}

std::wstring OrlavinePath() { return TestFile(ORLAVINE_EXE); }
