// The scripted platform of the unit tests; see fake_platform.h.

#include "fake_platform.h"

#include <cstdio>

FakeWorld* FakeOs::world = nullptr;

FakeWorld FakeWorld::Listing(std::vector<DWORD> processIds) {
  FakeWorld world;
  for (DWORD id : processIds) {
    world.steps.push_back({TRUE, id});
    world.openable[id] = reinterpret_cast<HANDLE>(0x1000 + id);
  }
  return world;
}

namespace {

uint32_t Value(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Records a call that gave RESULT.
void Record(const char* function, std::vector<uint32_t> args, uint32_t result,
            std::vector<std::wstring> texts = {}) {
  Call call;
  call.function = function;
  call.args = std::move(args);
  call.texts = std::move(texts);
  call.returned = true;
  call.result = result;
  FakeOs::world->calls.push_back(call);
}

BOOL NextStep(const char* name, HANDLE snapshot, PROCESSENTRY32* entry) {
  FakeWorld& world = *FakeOs::world;
  world.recordSizes.push_back(entry->dwSize);
  BOOL result = FALSE;
  if (world.nextStep < world.steps.size()) {
    FakeWorld::Step step = world.steps[world.nextStep++];
    result = step.result;
    if (result == TRUE) {
      // Fill the record as the platform does, with the rest of it changing
      // from entry to entry too.
      entry->th32ProcessID = step.processId;
      entry->th32ParentProcessID = step.processId + 1;
      entry->cntThreads = 3;
      std::snprintf(entry->szExeFile, sizeof entry->szExeFile, "p%lu.exe",
                    static_cast<unsigned long>(step.processId));
    }
  }
  Record(name, {Value(snapshot), Value(entry)}, result);
  return result;
}

}  // namespace

HANDLE FakeOs::CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
  Record("CreateToolhelp32Snapshot", {flags, processId}, Value(world->snapshot));
  return world->snapshot;
}

BOOL FakeOs::Process32First(HANDLE snapshot, PROCESSENTRY32* entry) {
  return NextStep("Process32First", snapshot, entry);
}

BOOL FakeOs::Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) {
  return NextStep("Process32Next", snapshot, entry);
}

HANDLE FakeOs::OpenProcess(DWORD access, BOOL inherit, DWORD processId) {
  auto found = world->openable.find(processId);
  HANDLE process = found == world->openable.end() ? nullptr : found->second;
  Record("OpenProcess", {access, static_cast<uint32_t>(inherit), processId}, Value(process));
  return process;
}

BOOL FakeOs::SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum) {
  Record("SetProcessWorkingSetSize", {Value(process), minimum, maximum}, world->trimResult);
  return world->trimResult;
}

BOOL FakeOs::CloseHandle(HANDLE handle) {
  Record("CloseHandle", {Value(handle)}, TRUE);
  return TRUE;
}

LPWSTR FakeOs::GetCommandLineW() {
  Record("GetCommandLineW", {}, Value(world->commandLine));
  return const_cast<LPWSTR>(world->commandLine);
}

int FakeOs::MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  Record("MessageBoxW", {Value(owner), Value(text), Value(caption), style}, IDOK,
         {L"", text, caption, L""});
  return IDOK;
}
