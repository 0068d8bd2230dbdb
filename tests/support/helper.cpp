// A stand-in process for the end-to-end tests, started and ended by them:
//   helper idle EVENT          signal EVENT, then wait to be ended
//   helper refuse EVENT        take every right away from everyone on this
//                              process (an empty DACL), signal, then wait
//   helper commit MB EVENT     commit and touch MB megabytes, signal, wait
//   helper brief               end at once
//   helper probe               ask IsBadReadPtr about memory that cannot be
//                              read (Windows raises and handles an exception
//                              inside its own DLL), then end with 0
//   helper null                write through a null pointer in its own code
//   helper churn STOP EVENT    keep brief helpers starting and ending until
//                              the event STOP is set, then end
// EVENT is the name of an event that the test waits on.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <aclapi.h>

#include <cstdlib>
#include <cwchar>

static void Signal(const wchar_t* name) {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (!event) ExitProcess(3);
  SetEvent(event);
  CloseHandle(event);
}

static int Churn(const wchar_t* stopName, const wchar_t* event) {
  HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, stopName);
  if (!stop) return 3;
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  wchar_t line[MAX_PATH + 16];
  std::swprintf(line, MAX_PATH + 16, L"\"%ls\" brief", path);
  bool signalled = false;
  while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
    // Several at once, so that some end while a walk is under way.
    PROCESS_INFORMATION started[4];
    int count = 0;
    for (auto& info : started) {
      STARTUPINFOW startup = {};
      startup.cb = sizeof startup;
      if (CreateProcessW(path, line, nullptr, nullptr, FALSE, 0, nullptr,
                         nullptr, &startup, &info))
        ++count;
    }
    if (!signalled) {
      Signal(event);
      signalled = true;
    }
    for (int i = 0; i < count; ++i) {
      WaitForSingleObject(started[i].hProcess, 10000);
      CloseHandle(started[i].hProcess);
      CloseHandle(started[i].hThread);
    }
  }
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const wchar_t* mode = argv[1];
  if (!std::wcscmp(mode, L"brief")) return 0;
  if (!std::wcscmp(mode, L"probe")) {
    void* reserved = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
    return reserved && IsBadReadPtr(reserved, 1) ? 0 : 7;
  }
  if (!std::wcscmp(mode, L"null")) {
    int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 8;
  }
  if (!std::wcscmp(mode, L"idle") && argc == 3) {
    Signal(argv[2]);
  } else if (!std::wcscmp(mode, L"refuse") && argc == 3) {
    ACL empty;
    if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return 4;
    if (SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                        DACL_SECURITY_INFORMATION, nullptr, nullptr, &empty,
                        nullptr) != ERROR_SUCCESS)
      return 5;
    Signal(argv[2]);
  } else if (!std::wcscmp(mode, L"commit") && argc == 4) {
    SIZE_T size = static_cast<SIZE_T>(std::wcstoul(argv[2], nullptr, 10)) << 20;
    volatile char* memory = static_cast<char*>(
        VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!memory) return 6;
    for (SIZE_T at = 0; at < size; at += 4096) memory[at] = 1;
    Signal(argv[3]);
  } else if (!std::wcscmp(mode, L"churn") && argc == 4) {
    return Churn(argv[2], argv[3]);
  } else {
    return 2;
  }
  Sleep(INFINITE);
  return 0;
}
