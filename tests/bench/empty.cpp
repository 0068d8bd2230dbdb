// The benchmark's first yardstick: Orlavine.exe's own code, built the same
// way and so with the same import table, from kernel32 alone, behind an
// entry point of its own that ends at once.  Keeping the address of the
// program's entry point keeps its code, and with it every import, without
// running any of it; so this can import no more and no less than the
// program does (the footprint test holds both to imports.h).

#include "platform.h"

extern "C" void __stdcall Start();  // the program's, in app/modMain.cpp

extern "C" void __stdcall Empty() {
  const void* volatile program = reinterpret_cast<const void*>(&Start);
  (void)program;
  ExitProcess(0);
}
