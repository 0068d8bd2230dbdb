// See launch.h.

#include "launch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

std::wstring WindowsPath(const char* builtPath) {
  std::wstring path;
  // Wine shows the Unix root as drive Z:.
  if (builtPath[0] == '/') path = L"Z:";
  for (const char* p = builtPath; *p; ++p)
    path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path;
}

std::wstring PathFromEnvironment(const char* name) {
  char path[1024];
  DWORD length = GetEnvironmentVariableA(name, path, sizeof path);
  return length && length < sizeof path ? WindowsPath(path) : L"";
}

std::wstring OrlavinePath() { return WindowsPath(ORLAVINE_EXE); }
std::wstring HelperPath() { return WindowsPath(HELPER_EXE); }

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

Child::Child(Child&& other) noexcept : info_(other.info_) { other.info_ = {}; }

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    End();
    info_ = other.info_;
    other.info_ = {};
  }
  return *this;
}

Child::~Child() { End(); }

void Child::End() {
  if (!info_.hProcess) return;
  if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(info_.hProcess, 99);
    WaitForSingleObject(info_.hProcess, 10000);
  }
  CloseHandle(info_.hProcess);
  CloseHandle(info_.hThread);
  info_ = {};
}

Child Child::Start(const std::wstring& application,
                   const std::wstring& commandLine, bool traced) {
  // Wine reads WINEDEBUG from the environment that the child inherits.
  wchar_t saved[256];
  DWORD had = GetEnvironmentVariableW(L"WINEDEBUG", saved, 256);
  if (traced) SetEnvironmentVariableW(L"WINEDEBUG", L"+pid,+relay");
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  // The child's output goes nowhere, so that no process left behind can
  // keep the test runner waiting on this program's output.
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = nul;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  Child child;
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr,
                      TRUE, 0, nullptr, nullptr, &startup, &child.info_))
    child.info_ = {};
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (traced) SetEnvironmentVariableW(L"WINEDEBUG", had ? saved : nullptr);
  return child;
}

bool Child::WaitForExit(DWORD milliseconds) const {
  return info_.hProcess &&
         WaitForSingleObject(info_.hProcess, milliseconds) == WAIT_OBJECT_0;
}

DWORD Child::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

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

}  // namespace

HWND Child::WaitForWindow(const wchar_t* title, DWORD milliseconds) const {
  DWORD begun = GetTickCount();
  for (;;) {
    WindowSearch search = {info_.dwProcessId, title, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    if (GetTickCount() - begun >= milliseconds) return nullptr;
    // The process ending first means no window is coming.
    if (WaitForSingleObject(info_.hProcess, 20) == WAIT_OBJECT_0) {
      EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
      return search.found;
    }
  }
}

Child StartHelper(const std::wstring& mode, const std::wstring& argument) {
  static unsigned serial = 0;
  wchar_t name[64];
  std::swprintf(name, 64, L"orlavine-test-%lu-%u", GetCurrentProcessId(),
                ++serial);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, name);
  std::wstring line = L"helper " + mode;
  if (!argument.empty()) line += L" " + argument;
  line += L" ";
  line += name;
  Child child = Child::Start(HelperPath(), line, false);
  if (child.started()) {
    HANDLE waits[] = {ready, child.handle()};
    if (WaitForMultipleObjects(2, waits, FALSE, 30000) != WAIT_OBJECT_0)
      child.End();
  }
  CloseHandle(ready);
  return child;
}

uint32_t TracedCall::Arg(size_t i) const {
  return i < args.size() ? std::strtoul(args[i].c_str(), nullptr, 16) : 0;
}

namespace {

std::wstring TracePath() { return PathFromEnvironment("ORLAVINE_TRACE"); }

std::string ReadFrom(const std::wstring& path, uint64_t offset) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
    text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// Splits "00000001,00403000 L\"a,b\",2" at the commas outside quotes.
std::vector<std::string> SplitArgs(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted && c == '\\' && i + 1 < text.size()) {
      current += c;
      current += text[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty() || !args.empty()) args.push_back(current);
  return args;
}

}  // namespace

Trace::Trace() : path_(TracePath()) {
  if (path_.empty()) return;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data))
    start_ = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
             data.nFileSizeLow;
}

bool Trace::Available() { return !TracePath().empty(); }

std::vector<TracedCall> Trace::CallsFrom(DWORD processId, uint32_t imageStart,
                                         uint32_t imageEnd) const {
  std::vector<TracedCall> calls;
  std::string text = ReadFrom(path_, start_);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line still being written
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // "0160:0164:Call KERNEL32.OpenProcess(...) ret=0040110e"
    char* rest = nullptr;
    unsigned long pid = std::strtoul(line.c_str(), &rest, 16);
    if (pid != processId || *rest != ':') continue;
    size_t kind = line.find(':', rest - line.c_str() + 1);
    if (kind == std::string::npos) continue;
    bool isCall = line.compare(kind + 1, 5, "Call ") == 0;
    bool isRet = line.compare(kind + 1, 5, "Ret  ") == 0;
    if (!isCall && !isRet) continue;
    size_t retAt = line.rfind(" ret=");
    size_t open = line.find('(', kind);
    size_t dot = line.find('.', kind);
    if (retAt == std::string::npos || open == std::string::npos ||
        dot == std::string::npos || dot > open)
      continue;
    uint32_t returnAddress = std::strtoul(line.c_str() + retAt + 5, nullptr, 16);
    if (returnAddress < imageStart || returnAddress >= imageEnd) continue;
    std::string dll = line.substr(kind + 6, dot - kind - 6);
    for (char& c : dll) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    std::string name = line.substr(dot + 1, open - dot - 1);
    if (isCall) {
      size_t close = line.rfind(')', retAt);
      TracedCall call;
      call.dll = dll;
      call.name = name;
      call.args = SplitArgs(line.substr(open + 1, close - open - 1));
      call.returnAddress = returnAddress;
      calls.push_back(call);
    } else if (!calls.empty() && calls.back().name == name &&
               !calls.back().returned) {
      size_t value = line.find("retval=");
      calls.back().returned = true;
      if (value != std::string::npos)
        calls.back().retval = std::strtoul(line.c_str() + value + 7, nullptr, 16);
    }
  }
  return calls;
}

ImageRange PreferredImageRange(const std::wstring& path) {
  ImageRange range;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return range;
  char header[4096];
  DWORD got = 0;
  ReadFile(file, header, sizeof header, &got, nullptr);
  CloseHandle(file);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(header);
  if (got < sizeof *dos || dos->e_magic != IMAGE_DOS_SIGNATURE ||
      dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32) > got)
    return range;
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(header + dos->e_lfanew);
  range.start = nt->OptionalHeader.ImageBase;
  range.end = range.start + nt->OptionalHeader.SizeOfImage;
  return range;
}

Orlavine::Orlavine(const std::wstring& commandLine)
    : image_(PreferredImageRange(OrlavinePath())),
      process_(Child::Start(OrlavinePath(), commandLine, true)) {}

std::vector<TracedCall> Orlavine::Calls() const {
  return trace_.CallsFrom(process_.id(), image_.start, image_.end);
}
