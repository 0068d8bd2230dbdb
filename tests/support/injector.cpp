// See injector.h.

#include "injector.h"

#include <cstdio>
#include <map>

#include "walk.h"

namespace {

constexpr BYTE kBreakpoint = 0xCC;
constexpr size_t kSlots = 256;  // breakpoints for functions; one more for returns
constexpr DWORD kStatusWx86Breakpoint = 0x4000001F;  // the breakpoint of a WoW64 child

const Injectable* Find(const std::string& name) {
  for (const Injectable& known : Injectables())
    if (name == known.name) return &known;
  return nullptr;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The debuggee, seen from the debugger.
class Debuggee {
 public:
  Debuggee(const Fault& fault, InjectedRun* run) : fault_(fault), run_(run) {}

  // Handles one debug event; gives how to continue from it.
  DWORD Handle(const DEBUG_EVENT& event);
  bool Failed() const { return !run_->error.empty(); }

 private:
  struct Hooked {
    const Injectable* function;
    uint32_t real;
  };
  struct Pending {
    size_t call;
    uint32_t returnAddress;
  };

  bool Read(uint32_t address, void* to, size_t size) {
    SIZE_T got = 0;
    return ReadProcessMemory(process_, reinterpret_cast<void*>(uintptr_t{address}),
                             to, size, &got) && got == size;
  }
  uint32_t Word(uint32_t address) {
    uint32_t value = 0;
    if (!Read(address, &value, sizeof value)) Fail("cannot read the child at " + Hex(address));
    return value;
  }
  std::string Text(uint32_t address) {
    std::string text;
    char c = 0;
    while (text.size() < 256 && Read(address + static_cast<uint32_t>(text.size()), &c, 1) && c)
      text += c;
    return text;
  }
  // Writes into the child whatever the protection of the pages there.
  bool Write(uint32_t address, const void* from, size_t size) {
    void* at = reinterpret_cast<void*>(uintptr_t{address});
    DWORD old = 0;
    if (!VirtualProtectEx(process_, at, size, PAGE_EXECUTE_READWRITE, &old)) return false;
    SIZE_T put = 0;
    bool ok = WriteProcessMemory(process_, at, from, size, &put) && put == size;
    VirtualProtectEx(process_, at, size, old, &old);
    FlushInstructionCache(process_, at, size);
    return ok;
  }
  void Fail(const std::string& why) {
    if (run_->error.empty()) run_->error = why;
  }

  void Started(const CREATE_PROCESS_DEBUG_INFO& info);
  void AtEntry(CONTEXT* context);
  void Called(size_t slot, CONTEXT* context);
  void Returned(CONTEXT* context);
  uint32_t Hook(const Injectable* function, uint32_t real) {
    if (hooked_.size() == kSlots) {
      Fail("more functions than breakpoints");
      return real;
    }
    hooked_.push_back({function, real});
    return stubs_ + static_cast<uint32_t>(hooked_.size() - 1);
  }

  const Fault& fault_;
  InjectedRun* run_;
  HANDLE process_ = nullptr;
  std::map<DWORD, HANDLE> threads_;
  uint32_t base_ = 0, entry_ = 0;
  BYTE entryByte_ = 0;
  bool atEntryArmed_ = false;
  bool loaderBreakpointSeen_ = false;
  uint32_t stubs_ = 0;  // kSlots breakpoints, then the return breakpoint
  std::vector<Hooked> hooked_;
  std::vector<Pending> pending_;
  std::map<std::string, int> counts_;
};

void Debuggee::Started(const CREATE_PROCESS_DEBUG_INFO& info) {
  process_ = info.hProcess;
  threads_[GetThreadId(info.hThread)] = info.hThread;
  if (info.hFile) CloseHandle(info.hFile);
  base_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.lpBaseOfImage));
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS32 nt;
  if (!Read(base_, &dos, sizeof dos) || !Read(base_ + dos.e_lfanew, &nt, sizeof nt) ||
      nt.Signature != IMAGE_NT_SIGNATURE) {
    Fail("cannot read the program's headers");
    return;
  }
  // Imports are bound by the time the entry point runs: stop there.
  entry_ = base_ + nt.OptionalHeader.AddressOfEntryPoint;
  if (!Read(entry_, &entryByte_, 1) || !Write(entry_, &kBreakpoint, 1)) {
    Fail("cannot set a breakpoint at the entry point");
    return;
  }
  atEntryArmed_ = true;
  void* stubs = VirtualAllocEx(process_, nullptr, 4096, MEM_COMMIT | MEM_RESERVE,
                               PAGE_EXECUTE_READWRITE);
  std::vector<BYTE> fill(kSlots + 1, kBreakpoint);
  if (!stubs || !Write(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stubs)),
                       fill.data(), fill.size())) {
    Fail("cannot write the breakpoints into the child");
    return;
  }
  stubs_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stubs));
}

void Debuggee::AtEntry(CONTEXT* context) {
  atEntryArmed_ = false;
  Write(entry_, &entryByte_, 1);
  context->Eip = entry_;
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS32 nt;
  Read(base_, &dos, sizeof dos);
  Read(base_ + dos.e_lfanew, &nt, sizeof nt);
  const IMAGE_DATA_DIRECTORY& imports =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (uint32_t at = base_ + imports.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR descriptor;
    if (!Read(at, &descriptor, sizeof descriptor)) return Fail("cannot read the imports");
    if (!descriptor.Name) break;
    uint32_t names = base_ + (descriptor.OriginalFirstThunk ? descriptor.OriginalFirstThunk
                                                            : descriptor.FirstThunk);
    uint32_t slots = base_ + descriptor.FirstThunk;
    for (uint32_t i = 0;; ++i) {
      uint32_t byName = Word(names + 4 * i);
      if (!byName) break;
      if (IMAGE_SNAP_BY_ORDINAL32(byName))
        return Fail("an import by ordinal, which the injector does not know");
      std::string name = Text(base_ + byName + 2);
      const Injectable* function = Find(name);
      if (!function) return Fail("an import the injector does not know: " + name);
      uint32_t stub = Hook(function, Word(slots + 4 * i));
      if (!Write(slots + 4 * i, &stub, sizeof stub))
        return Fail("cannot write the import table");
    }
  }
}

void Debuggee::Called(size_t slot, CONTEXT* context) {
  const Hooked& hooked = hooked_[slot];
  const Injectable& function = *hooked.function;
  uint32_t returnAddress = Word(context->Esp);
  InjectedCall call;
  call.name = function.name;
  for (int i = 0; i < function.argumentCount; ++i)
    call.args.push_back(Word(context->Esp + 4 + 4 * i));
  int nth = ++counts_[call.name];
  if (call.name == fault_.function && nth == fault_.nth) {
    // Answered here, as the function itself would return.
    call.injected = call.returned = true;
    call.retval = fault_.value;
    context->Eax = fault_.value;
    context->Eip = returnAddress;
    context->Esp += 4 + 4 * function.argumentCount;
  } else {
    if (call.name != "ExitProcess") {  // which never returns
      pending_.push_back({run_->calls.size(), returnAddress});
      uint32_t catcher = stubs_ + kSlots;
      if (!Write(context->Esp, &catcher, sizeof catcher)) Fail("cannot write the child's stack");
    }
    context->Eip = hooked.real;
  }
  run_->calls.push_back(call);
}

void Debuggee::Returned(CONTEXT* context) {
  if (pending_.empty()) return Fail("a return that no call was waiting for");
  Pending pending = pending_.back();
  pending_.pop_back();
  InjectedCall& call = run_->calls[pending.call];
  call.returned = true;
  call.retval = context->Eax;
  // A function the program looks up for itself is caught from now on too.
  if (call.name == "GetProcAddress" && call.retval && call.args[1] > 0xFFFF) {
    if (const Injectable* function = Find(Text(call.args[1])))
      context->Eax = Hook(function, call.retval);
  }
  context->Eip = pending.returnAddress;
}

DWORD Debuggee::Handle(const DEBUG_EVENT& event) {
  switch (event.dwDebugEventCode) {
    case CREATE_PROCESS_DEBUG_EVENT:
      Started(event.u.CreateProcessInfo);
      return DBG_CONTINUE;
    case CREATE_THREAD_DEBUG_EVENT:
      threads_[event.dwThreadId] = event.u.CreateThread.hThread;
      return DBG_CONTINUE;
    case EXIT_THREAD_DEBUG_EVENT:
      threads_.erase(event.dwThreadId);
      return DBG_CONTINUE;
    case LOAD_DLL_DEBUG_EVENT:
      if (event.u.LoadDll.hFile) {
        wchar_t path[MAX_PATH] = {};
        if (GetFinalPathNameByHandleW(event.u.LoadDll.hFile, path, MAX_PATH, 0) < MAX_PATH) {
          CharLowerW(path);
          run_->dlls.push_back(path);
        }
        CloseHandle(event.u.LoadDll.hFile);
      }
      return DBG_CONTINUE;
    case EXIT_PROCESS_DEBUG_EVENT:
      run_->exitCode = event.u.ExitProcess.dwExitCode;
      return DBG_CONTINUE;
    case EXCEPTION_DEBUG_EVENT:
      break;
    default:
      return DBG_CONTINUE;
  }
  const EXCEPTION_RECORD& exception = event.u.Exception.ExceptionRecord;
  uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(exception.ExceptionAddress));
  bool breakpoint = exception.ExceptionCode == EXCEPTION_BREAKPOINT ||
                    exception.ExceptionCode == kStatusWx86Breakpoint;
  bool ours = breakpoint && ((atEntryArmed_ && address == entry_) ||
                             (stubs_ && address >= stubs_ && address <= stubs_ + kSlots));
  if (!ours) {
    // The loader's own breakpoint, which every debuggee meets first.
    if (breakpoint && !loaderBreakpointSeen_) {
      loaderBreakpointSeen_ = true;
      return DBG_CONTINUE;
    }
    run_->exceptions.push_back(Hex(exception.ExceptionCode) + " at " + Hex(address) +
                               (event.u.Exception.dwFirstChance ? "" : " (unhandled)"));
    return DBG_EXCEPTION_NOT_HANDLED;
  }
  auto thread = threads_.find(event.dwThreadId);
  if (thread == threads_.end()) {
    Fail("a breakpoint in a thread the injector did not see start");
    return DBG_CONTINUE;
  }
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
  if (!GetThreadContext(thread->second, &context)) {
    Fail("cannot read the child's registers");
    return DBG_CONTINUE;
  }
  if (address == entry_ && atEntryArmed_) {
    AtEntry(&context);
  } else if (address == stubs_ + kSlots) {
    Returned(&context);
  } else if (address - stubs_ < hooked_.size()) {
    Called(address - stubs_, &context);
  } else {
    Fail("a breakpoint of the injector's that no function has");
  }
  if (!SetThreadContext(thread->second, &context)) Fail("cannot set the child's registers");
  return DBG_CONTINUE;
}

}  // namespace

const std::vector<Injectable>& Injectables() {
  static const std::vector<Injectable> known = {
      {"CreateToolhelp32Snapshot", 2, {0xFFFFFFFF}},  // INVALID_HANDLE_VALUE
      {"Process32First", 2, {0, 2, 0xFFFFFFFF}},
      {"Process32Next", 2, {0, 2, 0xFFFFFFFF}},
      {"OpenProcess", 3, {0}},
      {"SetProcessWorkingSetSize", 3, {0}},
      {"CloseHandle", 1, {0}},
      {"GetCommandLineW", 0, {}},
      {"SetDefaultDllDirectories", 1, {0}},
      {"LoadLibraryExW", 3, {0}},
      {"GetProcAddress", 2, {0}},
      {"MessageBoxW", 4, {0}},
      {"ExitProcess", 1, {}},
  };
  return known;
}

size_t InjectedRun::Count(const std::string& name) const {
  size_t count = 0;
  for (const InjectedCall& call : calls) count += call.name == name;
  return count;
}

std::vector<TracedCall> InjectedRun::AsTrace() const {
  std::vector<TracedCall> trace;
  for (const InjectedCall& call : calls) {
    TracedCall traced;
    traced.dll = call.name == "MessageBoxW" ? "USER32" : "KERNEL32";
    traced.name = call.name;
    for (uint32_t arg : call.args) traced.args.push_back(Hex(arg));
    traced.returned = call.returned;
    traced.retval = call.retval;
    trace.push_back(traced);
  }
  return trace;
}

InjectedRun RunWithFault(const std::wstring& commandLine, const Fault& fault,
                         DWORD patience) {
  InjectedRun run;
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(OrlavinePath().c_str(), line.data(), nullptr, nullptr, FALSE,
                      DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &info)) {
    run.error = "the program did not start";
    return run;
  }
  run.processId = info.dwProcessId;
  Debuggee debuggee(fault, &run);
  HWND dismissed = nullptr;
  DWORD begun = GetTickCount();
  for (;;) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, 20)) {
      if (GetTickCount() - begun >= patience) break;
      // Only while the child runs: a notice up means it waits for a user.
      HWND notice = VisibleWindowOf(info.dwProcessId, kCaption);
      if (notice && notice != dismissed) {
        run.noticeShown = true;
        dismissed = notice;
        PostMessageW(notice, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      continue;
    }
    DWORD how = debuggee.Handle(event);
    bool over = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, how);
    if (over) {
      run.ended = true;
      break;
    }
    if (debuggee.Failed()) break;
  }
  if (!run.ended) {
    TerminateProcess(info.hProcess, 99);
    DebugActiveProcessStop(info.dwProcessId);
  }
  WaitForSingleObject(info.hProcess, 10000);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return run;
}
