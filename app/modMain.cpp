// The process's entry point.
//
// The program links no C runtime, so Windows calls Start directly: there is
// no runtime start-up to run first and nothing to tear down afterwards.
// The exit status says whether the walk ran: 0 when it did, with or
// without the notice, and 1 when it ended early because the first entry of
// the snapshot could not be read, so that nothing was trimmed.
//
// Before anything else, DLLs that Windows loads on the program's behalf
// later on (those that the notice brings in, such as uxtheme) are looked
// for in the system folder alone, never in the program's own folder: a
// program run from a Downloads folder must not run a DLL planted there.
// What the call returns changes nothing: on a Windows without it the
// program would not have started at all.

#include "modMain.h"

extern "C" void __stdcall Start() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  ExitProcess(Main() ? 0 : 1);
}
