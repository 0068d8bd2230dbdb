// See runs.h.

#include "runs.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

namespace {

const uint32_t kLargest = 0xFFFFFFFF;  // (SIZE_T)-1: as many pages as can go

const Sequence kLimitDllSearch = {
    {"SetDefaultDllDirectories", {Is(LOAD_LIBRARY_SEARCH_SYSTEM32)}},
};

const Sequence kReadCommandLine = {
    {"GetCommandLineW", {}},
};

// What Win32::MessageBoxW does before the box: user32 from the system
// folder alone, and the box looked up in it.
const Sequence kLoadUser32 = {
    {"LoadLibraryExW", {Text(L"user32.dll"), Is(0), Is(LOAD_LIBRARY_SEARCH_SYSTEM32)},
     Keep(kUser32)},
    {"GetProcAddress", {Same(kUser32), Text(L"MessageBoxW")}, Keep(kShow), kUser32},
};

// No owner window, one OK button and the information icon; shown, or
// still up and waiting for its user.
Sequence Notice(unsigned flags) {
  return {{"MessageBoxW",
           {Is(0), Text(L"done!"), Text(L"Orlavine completed!"), Is(MB_OK | MB_ICONINFORMATION)},
           Any(), kShow, flags}};
}
const Sequence kNotice = Notice(0);

// ExitProcess never returns.
const Sequence kEndWalked = {{"ExitProcess", {Is(0)}, Any(), kNoSlot, kUnderWay}};
const Sequence kEndEarly = {{"ExitProcess", {Is(1)}, Any(), kNoSlot, kUnderWay}};

// A walk needs a snapshot that was taken; an early end may have none.
Sequence TakeSnapshot(Expect snapshot) {
  return {{"CreateToolhelp32Snapshot", {Is(TH32CS_SNAPPROCESS), Is(0)}, snapshot}};
}

}  // namespace

// Opened with the set-quota right alone and not inheritable; a handle that
// was had is trimmed with both sizes at their largest and closed once.
const Sequence kTrimOne = {
    {"OpenProcess", {Is(PROCESS_SET_QUOTA), Is(FALSE), Any()}, Keep(kProcess)},
    {"SetProcessWorkingSetSize", {Same(kProcess), Is(kLargest), Is(kLargest)}, Any(), kProcess},
    {"CloseHandle", {Same(kProcess)}, Any(), kProcess},
};

// One record for every entry; each entry is handed on, the first too, until
// Process32Next gives anything but 1; then the snapshot is closed.
const Sequence kWalk = Join({
    TakeSnapshot(KeepHandle(kSnapshot)),
    {{"Process32First", {Same(kSnapshot), Keep(kRecord)}, Is(TRUE)}},
    EachEntry(Join({kTrimOne,
                    {{"Process32Next", {Same(kSnapshot), Same(kRecord)}, Any(), kNoSlot,
                      kAgainWhileOne}}})),
    {{"CloseHandle", {Same(kSnapshot)}}},
});

// No process is touched; a snapshot that was taken is closed.
const Sequence kEarlyEnd = Join({
    TakeSnapshot(Keep(kSnapshot)),
    {{"Process32First", {Same(kSnapshot), Any()}, IsNot(TRUE)},
     {"CloseHandle", {Same(kSnapshot)}, Any(), kSnapshot}},
});

const Sequence kMainEarly = kEarlyEnd;
const Sequence kMainSilent = Join({kWalk, kReadCommandLine});
const Sequence kMainNotice = Join({kWalk, kReadCommandLine, kNotice});

const Sequence kRunEarly = Join({kLimitDllSearch, kMainEarly, kEndEarly});
const Sequence kRunSilent = Join({kLimitDllSearch, kMainSilent, kEndWalked});
const Sequence kRunNotice =
    Join({kLimitDllSearch, kWalk, kReadCommandLine, kLoadUser32, kNotice, kEndWalked});
const Sequence kRunUntilNotice =
    Join({kLimitDllSearch, kWalk, kReadCommandLine, kLoadUser32, Notice(kUnderWay)});
