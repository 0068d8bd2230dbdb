// The trimming pass: one snapshot of the machine's processes, and for each
// entry a request that Windows empty that process's working set.
//
// Nothing is chosen or skipped by name, owner or kind.  A process the
// user's account may not open with the set-quota right, or one that ended
// after the snapshot was taken, simply fails to open and is passed over.

#pragma once

#include "handle.h"

// The narrow record is the one the walk is written for; a build that maps
// PROCESSENTRY32 to its wide form (UNICODE defined) must not get through.
static_assert(sizeof(PROCESSENTRY32) == 296,
              "the walk needs the narrow 296-byte PROCESSENTRY32");

// Opens the process with the set-quota right alone, the one that setting a
// working-set size needs, and asks for both limits at their largest value,
// which Windows reads as "remove as many pages as you can".
template <class Os = Win32>
void TrimWorkingSet(DWORD processId) {
  ProcessHandle<Os> process(Os::OpenProcess(PROCESS_SET_QUOTA, FALSE,
                                            processId));
  if (!process) return;
  Os::SetProcessWorkingSetSize(process.get(), static_cast<SIZE_T>(-1),
                               static_cast<SIZE_T>(-1));
}

// Hands every entry of one process snapshot, in its order and once each,
// to TrimWorkingSet.  Gives false only when the first entry cannot be read
// (a snapshot that could not be taken ends here too, since Process32First
// fails on the handle it returned); the end of the list and any later
// failure alike simply end the walk.
template <class Os = Win32>
bool TrimAllWorkingSets() {
  SnapshotHandle<Os> snapshot(
      Os::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  // The record is reused for every entry; only th32ProcessID is read.
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  // Both here and in the loop, exactly TRUE: only 1 says an entry was written.
  if (Os::Process32First(snapshot.get(), &entry) != TRUE) return false;
  do {
    TrimWorkingSet<Os>(entry.th32ProcessID);
  } while (Os::Process32Next(snapshot.get(), &entry) == TRUE);
  return true;
}
