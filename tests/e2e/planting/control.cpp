// The planting test's control: a program that shows the same notice as
// Orlavine.exe but leaves the DLL search as Windows has it.  The planted
// DLL must run in it, or the test could not tell protection from luck.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" void __stdcall Start() {
  MessageBoxW(nullptr, L"done!", L"Orlavine completed!", MB_OK | MB_ICONINFORMATION);
  ExitProcess(0);
}
