// The process's entry point.
//
// The program links no C runtime, so Windows calls Start directly: there is
// no runtime start-up to run first and nothing to tear down afterwards.
// Main sets no exit status of its own, so the process ends with zero.

#include "modMain.h"

extern "C" void __stdcall Start() {
  Main();
  ExitProcess(0);
}
