// The benchmark's baseline: a program built like Orlavine.exe, importing
// the same calls from the same DLLs, that ends at once.  Reading each
// import's address keeps it in the import table without calling it.

#include "platform.h"

extern "C" void __stdcall Start() {
  const void* volatile imported;
  imported = reinterpret_cast<const void*>(&::CreateToolhelp32Snapshot);
  imported = reinterpret_cast<const void*>(&::Process32First);
  imported = reinterpret_cast<const void*>(&::Process32Next);
  imported = reinterpret_cast<const void*>(&::OpenProcess);
  imported = reinterpret_cast<const void*>(&::SetProcessWorkingSetSize);
  imported = reinterpret_cast<const void*>(&::CloseHandle);
  imported = reinterpret_cast<const void*>(&::GetCommandLineW);
  imported = reinterpret_cast<const void*>(&::MessageBoxW);
  (void)imported;
  ExitProcess(0);
}
