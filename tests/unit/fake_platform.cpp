// The scripted platform of the unit tests; see fake_platform.h.

#include "fake_platform.h"

FakeWorld* FakeOs::world = nullptr;

FakeWorld FakeWorld::Listing(std::vector<DWORD> processIds) {
  FakeWorld world;
  for (DWORD id : processIds) {
    world.steps.push_back({TRUE, id});
    world.openable[id] = reinterpret_cast<HANDLE>(0x1000 + id);
  }
  return world;
}

std::string Call(const char* name, std::vector<unsigned long> args) {
  std::string line = name;
  line += '(';
  for (size_t i = 0; i < args.size(); ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%s0x%lx", i ? "," : "", args[i]);
    line += text;
  }
  return line + ')';
}

static unsigned long Value(const void* handle) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle));
}

HANDLE FakeOs::CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
  world->log.push_back(Call("CreateToolhelp32Snapshot", {flags, processId}));
  return world->snapshot;
}

static BOOL NextStep(const char* name, HANDLE snapshot,
                     PROCESSENTRY32* entry) {
  FakeWorld& world = *FakeOs::world;
  world.log.push_back(Call(name, {Value(snapshot)}));
  world.records.push_back(entry);
  if (entry->dwSize != 296) world.recordSizeAlwaysRight = false;
  if (world.nextStep >= world.steps.size()) return FALSE;
  FakeWorld::Step step = world.steps[world.nextStep++];
  if (step.result == TRUE) {
    // Fill the record as the platform does, with the rest of it changing
    // from entry to entry too.
    entry->th32ProcessID = step.processId;
    entry->th32ParentProcessID = step.processId + 1;
    entry->cntThreads = 3;
    std::snprintf(entry->szExeFile, sizeof entry->szExeFile, "p%lu.exe",
                  static_cast<unsigned long>(step.processId));
  }
  return step.result;
}

BOOL FakeOs::Process32First(HANDLE snapshot, PROCESSENTRY32* entry) {
  return NextStep("Process32First", snapshot, entry);
}

BOOL FakeOs::Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) {
  return NextStep("Process32Next", snapshot, entry);
}

HANDLE FakeOs::OpenProcess(DWORD access, BOOL inherit, DWORD processId) {
  world->log.push_back(Call("OpenProcess",
                            {access, static_cast<unsigned long>(inherit),
                             processId}));
  auto found = world->openable.find(processId);
  return found == world->openable.end() ? nullptr : found->second;
}

BOOL FakeOs::SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum,
                                      SIZE_T maximum) {
  world->log.push_back(
      Call("SetProcessWorkingSetSize", {Value(process), minimum, maximum}));
  return world->trimResult;
}

BOOL FakeOs::CloseHandle(HANDLE handle) {
  world->log.push_back(Call("CloseHandle", {Value(handle)}));
  return TRUE;
}

LPWSTR FakeOs::GetCommandLineW() {
  world->log.push_back(Call("GetCommandLineW"));
  return const_cast<LPWSTR>(world->commandLine);
}

int FakeOs::MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption,
                        UINT style) {
  std::string line = Call("MessageBoxW", {Value(owner)});
  line.pop_back();
  auto narrow = [](LPCWSTR wide) {
    std::string out;
    for (; *wide; ++wide) out += static_cast<char>(*wide);
    return out;
  };
  char tail[16];
  std::snprintf(tail, sizeof tail, ",0x%x)", style);
  world->log.push_back(line + ",\"" + narrow(text) + "\",\"" +
                       narrow(caption) + '"' + tail);
  return IDOK;
}
