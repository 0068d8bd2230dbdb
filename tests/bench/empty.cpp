// The benchmark's first yardstick: a program built like Orlavine.exe,
// importing the same calls from kernel32 alone, that ends at once.  Reading
// each import's address keeps it in the import table without calling it.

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
  imported = reinterpret_cast<const void*>(&::SetDefaultDllDirectories);
  imported = reinterpret_cast<const void*>(&::LoadLibraryExW);
  imported = reinterpret_cast<const void*>(&::GetProcAddress);
  (void)imported;
  ExitProcess(0);
}
