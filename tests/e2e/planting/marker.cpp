// A DLL planted beside a program under a name that the notice makes
// Windows load (uxtheme.dll), for the planting test.  If it is ever loaded,
// its code runs and leaves a mark: a file named after itself, with ".ran"
// added.  It does nothing else, so a program that loads it still works.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH + 8];
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (!length || length >= MAX_PATH) return TRUE;
  lstrcatW(path, L".ran");
  HANDLE mark = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
  return TRUE;
}
