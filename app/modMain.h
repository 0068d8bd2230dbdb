// The run itself: one trimming pass, then the completion notice unless the
// command line asked for silence with "/s".

#pragma once

#include "trim.h"

// The argument text is whatever follows the program's own path in the
// command line, cut by the rule Windows itself uses for that first token:
// a quoted path ends at its closing quote, an unquoted one at the first
// space or tab.  Nothing else is removed, so the separator stays in front.
inline const wchar_t* CutArgumentText(const wchar_t* commandLine) {
  const wchar_t* rest = commandLine;
  if (*rest == L'"') {
    ++rest;
    while (*rest && *rest++ != L'"') {
    }
  } else {
    while (*rest && *rest != L' ' && *rest != L'\t') ++rest;
  }
  return rest;
}

// True when the text, less its leading and trailing spaces (spaces only:
// a tab makes it a different text), is "/s" in either letter case.
inline bool IsSilentSwitch(const wchar_t* text) {
  while (*text == L' ') ++text;
  if (text[0] != L'/' || (text[1] != L's' && text[1] != L'S')) return false;
  for (text += 2; *text == L' '; ++text) {
  }
  return *text == L'\0';
}

// A modal box with one OK button and the information icon.  The program
// has no window of its own to own it, and what the box returns is of no
// interest: the run is over either way.
template <class Os = Win32>
void ShowCompletionNotice() {
  Os::MessageBoxW(nullptr, L"done!", L"Orlavine completed!",
                  MB_OK | MB_ICONINFORMATION);
}

// The command line is read only after the pass, so the pass is the same
// with or without arguments; a pass that ended early shows nothing.  Gives
// whether the walk ran, so that the exit status can tell a script, or Task
// Scheduler, a run that trimmed nothing from one that did its work.
template <class Os = Win32>
bool Main() {
  if (!TrimAllWorkingSets<Os>()) return false;
  if (!IsSilentSwitch(CutArgumentText(Os::GetCommandLineW())))
    ShowCompletionNotice<Os>();
  return true;
}
