// The scripted platform of the unit tests; see fake_platform.h.

#include "fake_platform.h"

#include <cstdio>

#include "imports.h"

FakeWorld* Scripted::world = nullptr;

FakeWorld FakeWorld::Listing(std::vector<DWORD> processIds) {
  FakeWorld world;
  for (DWORD id : processIds) {
    world.steps.push_back({TRUE, id});
    world.openable[id] = reinterpret_cast<HANDLE>(0x1000 + id);
  }
  return world;
}

namespace {

template <class T>
T* At(uint32_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

uint32_t Value(const void* pointer) { return Scripted::Value(pointer); }

// The next step of the snapshot, written into the record as the platform
// writes it, with the rest of the record changing from entry to entry too.
uint32_t NextEntry(FakeWorld& world, PROCESSENTRY32* entry) {
  world.recordSizes.push_back(entry->dwSize);
  if (world.nextStep == world.steps.size()) return FALSE;
  FakeWorld::Step step = world.steps[world.nextStep++];
  if (step.result == TRUE) {
    entry->th32ProcessID = step.processId;
    entry->th32ParentProcessID = step.processId + 1;
    entry->cntThreads = 3;
    std::snprintf(entry->szExeFile, sizeof entry->szExeFile, "p%lu.exe",
                  static_cast<unsigned long>(step.processId));
  }
  return static_cast<uint32_t>(step.result);
}

}  // namespace

uint32_t FakeWorld::Answer(const char* function, const std::vector<uint32_t>& args) {
  const Import* import = FindImport(function);
  if (!import) {
    ADD_FAILURE() << "the program called " << function << ", which imports.h does not list";
    return 0;
  }
  Call call;
  call.function = function;
  call.args = args;
  for (size_t i = 0; i < args.size() && i < import->ArgumentCount(); ++i) {
    char kind = import->arguments[i];
    std::wstring text;
    if (kind == 'w' && args[i]) text = At<const wchar_t>(args[i]);
    if (kind == 'a' && args[i] > 0xFFFF)
      for (const char* c = At<const char>(args[i]); *c; ++c) text += static_cast<wchar_t>(*c);
    call.texts.push_back(text);
  }
  const std::string name = function;
  uint32_t result = 0;
  if (name == "CreateToolhelp32Snapshot") {
    result = Value(snapshot);
  } else if (name == "Process32First" || name == "Process32Next") {
    result = NextEntry(*this, At<PROCESSENTRY32>(args[1]));
  } else if (name == "OpenProcess") {
    auto found = openable.find(args[2]);
    result = found == openable.end() ? 0 : Value(found->second);
  } else if (name == "SetProcessWorkingSetSize") {
    result = static_cast<uint32_t>(trimResult);
  } else if (name == "CloseHandle") {
    result = TRUE;
  } else if (name == "GetCommandLineW") {
    result = Value(commandLine);
  } else if (name == "MessageBoxW") {
    result = IDOK;
  }
  call.returned = true;
  call.result = result;
  calls.push_back(call);
  return result;
}
