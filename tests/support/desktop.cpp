// Holds the desktop of one of the tests' Wine worlds for as long as the
// world runs: scripts/wine-env starts it with the world (ORLAVINE_DESKTOP),
// and stopping the world ends it.  It says "holding the desktop" once the
// desktop window is there.
//
// Why the world needs it: Wine starts its desktop process (explorer.exe
// /desktop) as a child of whichever program first needs the desktop window,
// and like any child it joins that program's job.  The tests' programs run
// in jobs that are killed when they end (launcher.cpp, runner.cpp), so the
// desktop process died with the test that happened to start it.  Its
// window outlives it, ownerless, with what Wine's X11 driver keeps there:
// the X window through which the desktop's programs clip the cursor.  Under
// Wine 10.0 each program of that desktop that then loses the foreground
// unmaps that window, which no longer exists, and dies of the X error
// (BadWindow, X_UnmapWindow); under Wine 8.0 the desktop process dies the
// same way, and the others live on.  With this program on the desktop from
// the world's start, the desktop's process runs outside every job (Wine
// starts it for this program, unless the world's own start already did),
// and Wine never closes the desktop, ending that process, in a gap between
// two tests.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

int wmain() {
  // Loading user32 put this thread on the desktop of its name (Default).
  // One that Wine was closing just then (it closes a desktop a second after
  // its last program ends) no longer answers to that name; this thread then
  // moves to a new desktop of the name.
  wchar_t name[64] = L"";
  HDESK own = GetThreadDesktop(GetCurrentThreadId());
  if (!GetUserObjectInformationW(own, UOI_NAME, name, sizeof name, nullptr)) {
    std::fprintf(stderr, "desktop: cannot read the name of its desktop (error %lu)\n",
                 GetLastError());
    return 1;
  }
  if (HDESK named = OpenDesktopW(name, 0, FALSE, GENERIC_ALL)) {
    CloseDesktop(named);
  } else if (!SetThreadDesktop(CreateDesktopW(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr))) {
    std::fprintf(stderr, "desktop: cannot take the desktop %ls (error %lu)\n", name,
                 GetLastError());
    return 1;
  }
  // Wine starts the desktop's process now, unless it runs already.
  DWORD process = 0;
  GetWindowThreadProcessId(GetDesktopWindow(), &process);
  if (!process) {
    std::fprintf(stderr, "desktop: the desktop window %ls belongs to no process\n", name);
    return 1;
  }
  std::printf("desktop: holding the desktop %ls, whose window is process %lu's\n", name,
              process);
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
