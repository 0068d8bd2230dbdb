// See child.h.

#include "child.h"

#include <cwchar>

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

Child Child::Start(const std::wstring& application, const std::wstring& commandLine) {
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                           nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = nul;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  Child child;
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &child.info_))
    child.info_ = {};
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  return child;
}

bool Child::WaitForExit(DWORD milliseconds) const {
  return info_.hProcess && WaitForSingleObject(info_.hProcess, milliseconds) == WAIT_OBJECT_0;
}

DWORD Child::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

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

Child StartHelper(const std::wstring& mode, const std::wstring& argument, Bits bits) {
  // A name that no other event of this machine has: the time in the
  // counter's ticks, taken again until the name is new.
  wchar_t name[64];
  HANDLE ready = nullptr;
  do {
    if (ready) CloseHandle(ready);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    std::swprintf(name, 64, L"orlavine-test-%lu-%llx", GetCurrentProcessId(),
                  static_cast<unsigned long long>(now.QuadPart));
    ready = CreateEventW(nullptr, TRUE, FALSE, name);
  } while (ready && GetLastError() == ERROR_ALREADY_EXISTS);
  std::wstring line = L"helper " + mode;
  if (!argument.empty()) line += L" " + argument;
  line += L" ";
  line += name;
  Child child = Child::Start(HelperPath(bits), line);
  if (child.started()) {
    HANDLE waits[] = {ready, child.handle()};
    if (WaitForMultipleObjects(2, waits, FALSE, 30000) != WAIT_OBJECT_0) child.End();
  }
  CloseHandle(ready);
  return child;
}
