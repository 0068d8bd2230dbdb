// See launch.h.

#include "launch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

std::wstring Wide(const std::string& text) {
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      &wide[0], length);
  return wide;
}

std::string Utf8(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string narrow(length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      &narrow[0], length, nullptr, nullptr);
  return narrow;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder of this test program, with its trailing backslash.
std::wstring OwnFolder() {
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, &path[0],
                                    static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

}  // namespace

std::wstring WindowsPath(const char* builtPath) {
  // Wine's own mapping knows its drives and the Unix file names' charset.
  using DosFileName = WCHAR*(CDECL*)(LPCSTR);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  auto toDos = reinterpret_cast<DosFileName>(reinterpret_cast<void*>(
      GetProcAddress(kernel32, "wine_get_dos_file_name")));
  if (toDos && builtPath[0] == '/') {
    if (WCHAR* dos = toDos(builtPath)) {
      std::wstring path(dos);
      HeapFree(GetProcessHeap(), 0, dos);
      return path;
    }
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

const char* Name(Bits bits) { return bits == Bits::k64 ? "64-bit" : "32-bit"; }

std::wstring HelperPath(Bits bits) {
  return TestFile(bits == Bits::k64 ? HELPER64_EXE : HELPER_EXE);
}

std::vector<Bits> HelperWidths() {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  if (wow64) return {Bits::k32, Bits::k64};
  return {Bits::k32};
}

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

HWND VisibleWindowOf(DWORD processId, const wchar_t* title) {
  WindowSearch search = {processId, title, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND Child::WaitForWindow(const wchar_t* title, DWORD milliseconds) const {
  DWORD begun = GetTickCount();
  for (;;) {
    if (HWND found = VisibleWindowOf(info_.dwProcessId, title)) return found;
    if (GetTickCount() - begun >= milliseconds) return nullptr;
    // The process ending first means no window is coming.
    if (WaitForSingleObject(info_.hProcess, 20) == WAIT_OBJECT_0)
      return VisibleWindowOf(info_.dwProcessId, title);
  }
}

Child StartHelper(const std::wstring& mode, const std::wstring& argument,
                  Bits bits) {
  static unsigned serial = 0;
  wchar_t name[64];
  std::swprintf(name, 64, L"orlavine-test-%lu-%u", GetCurrentProcessId(),
                ++serial);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, name);
  std::wstring line = L"helper " + mode;
  if (!argument.empty()) line += L" " + argument;
  line += L" ";
  line += name;
  Child child = Child::Start(HelperPath(bits), line, false);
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
      process_(Child::Start(OrlavinePath(), commandLine, Trace::Available())) {}

std::vector<TracedCall> Orlavine::Calls() const {
  return trace_.CallsFrom(process_.id(), image_.start, image_.end);
}
