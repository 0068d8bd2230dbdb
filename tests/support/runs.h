// What the program calls, written once: the parts of a run as tables of
// steps (see calls.h), and the runs that the tests compare with, made of
// those parts.  Main's runs are what the scripted platform of the unit
// tests sees; the real program's runs add what its entry point does around
// Main, and what Win32::MessageBoxW does to find the box.

#pragma once

#include "calls.h"

// TrimWorkingSet of one process.
extern const Sequence kTrimOne;
// TrimAllWorkingSets when the first entry is read, and when it is not.
extern const Sequence kWalk;
extern const Sequence kEarlyEnd;

// Main, with the walk ended early, and after a walk with and without the
// notice.
extern const Sequence kMainEarly;
extern const Sequence kMainSilent;
extern const Sequence kMainNotice;

// The real program, from its entry point to ExitProcess.
extern const Sequence kRunEarly;
extern const Sequence kRunSilent;
extern const Sequence kRunNotice;
// The same while the notice is up: every call made, the box the last, and
// waiting for its user.
extern const Sequence kRunUntilNotice;
