// The benchmark's second yardstick: the silent run's calls, exactly those
// and in the same order, written out with nothing between them: no
// templates, no handle owner, no switch to read.  What Orlavine.exe costs
// beyond this is what its own code costs.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

extern "C" void __stdcall Start() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  if (Process32First(snapshot, &entry) != TRUE) {
    if (snapshot != INVALID_HANDLE_VALUE) CloseHandle(snapshot);
    ExitProcess(1);
  }
  do {
    HANDLE process = OpenProcess(PROCESS_SET_QUOTA, FALSE, entry.th32ProcessID);
    if (process) {
      SetProcessWorkingSetSize(process, static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
      CloseHandle(process);
    }
  } while (Process32Next(snapshot, &entry) == TRUE);
  CloseHandle(snapshot);
  GetCommandLineW();
  ExitProcess(0);
}
