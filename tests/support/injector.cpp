// See injector.h.

#include "injector.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "display.h"
#include "imports.h"
#include "pe_file.h"
#include "child.h"

namespace {

constexpr BYTE kBreakpoint = 0xCC;
constexpr size_t kSlots = 256;  // breakpoints for functions; one more for returns
constexpr DWORD kStatusWx86Breakpoint = 0x4000001F;  // the breakpoint of a WoW64 child

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

uint32_t Address(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace

bool Seen::LoadedDll(const std::wstring& name) const {
  std::wstring tail = L"\\" + name;
  for (const std::wstring& dll : dlls)
    if (dll.size() >= tail.size() && dll.compare(dll.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  return false;
}

// The debugger thread and what it shares with the test's thread.
class Injector::Debugger {
 public:
  Debugger(const std::wstring& commandLine, const Fault& fault, const std::wstring& program,
           bool hook)
      : fault_(fault), program_(program), hook_(hook),
        started_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        over_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread_([this, commandLine] { Run(commandLine); }) {
    WaitForSingleObject(started_, INFINITE);
  }
  ~Debugger() {
    stop_ = true;
    thread_.join();
    CloseHandle(started_);
    CloseHandle(over_);
  }

  DWORD id() const { return processId_; }
  bool started() const { return processId_ != 0; }
  bool WaitForExit(DWORD milliseconds) const {
    return WaitForSingleObject(over_, milliseconds) == WAIT_OBJECT_0 && exited_;
  }
  DWORD ExitCode() const { return exited_ ? exitCode_.load() : STILL_ACTIVE; }
  HANDLE over() const { return over_; }
  Seen seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  struct Hooked {
    const Import* function;
    uint32_t real;
  };
  struct Pending {
    size_t call;
    uint32_t returnAddress;
  };

  void Run(const std::wstring& commandLine);
  DWORD Handle(const DEBUG_EVENT& event);
  void Started(const CREATE_PROCESS_DEBUG_INFO& info);
  void AtEntry(CONTEXT* context);
  void Called(size_t slot, CONTEXT* context);
  void Returned(CONTEXT* context);
  DWORD Excepted(const EXCEPTION_DEBUG_INFO& info, DWORD threadId);

  bool Read(uint32_t address, void* to, size_t size) {
    SIZE_T got = 0;
    return ReadProcessMemory(process_, reinterpret_cast<void*>(uintptr_t{address}), to, size,
                             &got) &&
           got == size;
  }
  uint32_t Word(uint32_t address) {
    uint32_t value = 0;
    if (!Read(address, &value, sizeof value)) Fail("cannot read the child at " + Hex(address));
    return value;
  }
  // The text at ADDRESS, of CHAR's width, as far as 256 characters.
  template <class Char>
  std::wstring Text(uint32_t address) {
    std::wstring text;
    Char c = 0;
    while (text.size() < 256 &&
           Read(address + static_cast<uint32_t>(text.size() * sizeof c), &c, sizeof c) && c)
      text += static_cast<wchar_t>(c);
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
    std::lock_guard<std::mutex> lock(mutex_);
    if (seen_.error.empty()) seen_.error = why;
  }
  bool Failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !seen_.error.empty();
  }
  uint32_t Hook(const Import* function, uint32_t real) {
    if (hooked_.size() == kSlots) {
      Fail("more functions than breakpoints");
      return real;
    }
    hooked_.push_back({function, real});
    return stubs_ + static_cast<uint32_t>(hooked_.size() - 1);
  }

  const Fault fault_;
  const std::wstring program_;
  const bool hook_;
  HANDLE started_, over_;
  std::atomic<bool> stop_{false};
  std::atomic<DWORD> processId_{0};
  std::atomic<bool> exited_{false};
  std::atomic<DWORD> exitCode_{STILL_ACTIVE};
  mutable std::mutex mutex_;  // guards seen_
  Seen seen_;

  // The debugger thread's own.
  HANDLE process_ = nullptr;
  std::map<DWORD, HANDLE> threads_;
  uint32_t base_ = 0, imageEnd_ = 0, entry_ = 0;
  std::vector<PeFile::ImportSlot> imports_;
  BYTE entryByte_ = 0;
  bool atEntryArmed_ = false;
  bool loaderBreakpointSeen_ = false;
  uint32_t stubs_ = 0;  // kSlots breakpoints, then the return breakpoint
  std::vector<Hooked> hooked_;
  std::vector<Pending> pending_;
  std::map<std::string, int> counts_;

  std::thread thread_;  // last, so that it starts once the rest is made
};

void Injector::Debugger::Run(const std::wstring& commandLine) {
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  PeFile file(program_);
  if (!file.valid()) {
    Fail("cannot read the program's headers");
  } else {
    imports_ = file.ImportSlots();
    if (!CreateProcessW(program_.c_str(), line.data(), nullptr, nullptr, FALSE,
                        DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &info))
      Fail("the program did not start");
  }
  processId_ = info.dwProcessId;
  SetEvent(started_);
  if (!info.hProcess) {
    SetEvent(over_);
    return;
  }
  entry_ = file.optional().AddressOfEntryPoint;  // made absolute once the base is known
  imageEnd_ = file.optional().SizeOfImage;
  DWORD endedAt = 0;
  for (;;) {
    // Asked to stop, or unable to go on: end the program, and still answer
    // its events until it has gone.
    if ((stop_ || Failed()) && !endedAt) {
      TerminateProcess(info.hProcess, 99);
      endedAt = GetTickCount();
    }
    if (endedAt && GetTickCount() - endedAt > 10000) {
      DebugActiveProcessStop(info.dwProcessId);
      break;
    }
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, 20)) continue;
    DWORD how = Handle(event);
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, how);
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
      exitCode_ = event.u.ExitProcess.dwExitCode;
      exited_ = true;
      break;
    }
  }
  WaitForSingleObject(info.hProcess, 10000);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  SetEvent(over_);
}

void Injector::Debugger::Started(const CREATE_PROCESS_DEBUG_INFO& info) {
  process_ = info.hProcess;
  threads_[GetThreadId(info.hThread)] = info.hThread;
  if (info.hFile) CloseHandle(info.hFile);
  base_ = Address(info.lpBaseOfImage);
  entry_ += base_;
  imageEnd_ += base_;
  if (!hook_) return;
  // Imports are bound by the time the entry point runs: stop there.
  if (!Read(entry_, &entryByte_, 1) || !Write(entry_, &kBreakpoint, 1))
    return Fail("cannot set a breakpoint at the entry point");
  atEntryArmed_ = true;
  void* stubs = VirtualAllocEx(process_, nullptr, 4096, MEM_COMMIT | MEM_RESERVE,
                               PAGE_EXECUTE_READWRITE);
  std::vector<BYTE> fill(kSlots + 1, kBreakpoint);
  if (!stubs || !Write(Address(stubs), fill.data(), fill.size()))
    return Fail("cannot write the breakpoints into the child");
  stubs_ = Address(stubs);
}

void Injector::Debugger::AtEntry(CONTEXT* context) {
  atEntryArmed_ = false;
  Write(entry_, &entryByte_, 1);
  context->Eip = entry_;
  for (const PeFile::ImportSlot& import : imports_) {
    const Import* function = FindImport(import.function);
    if (!function) return Fail("an import that imports.h does not list: " + import.function);
    uint32_t slot = base_ + import.slot;
    uint32_t stub = Hook(function, Word(slot));
    if (!Write(slot, &stub, sizeof stub)) return Fail("cannot write the import table");
  }
}

void Injector::Debugger::Called(size_t slot, CONTEXT* context) {
  const Hooked& hooked = hooked_[slot];
  const Import& function = *hooked.function;
  uint32_t returnAddress = Word(context->Esp);
  Call call;
  call.function = function.name;
  for (size_t i = 0; i < function.ArgumentCount(); ++i) {
    uint32_t arg = Word(context->Esp + 4 + 4 * static_cast<uint32_t>(i));
    call.args.push_back(arg);
    char kind = function.arguments[i];
    call.texts.push_back(kind == 'w' && arg              ? Text<wchar_t>(arg)
                         : kind == 'a' && arg > 0xFFFF ? Text<char>(arg)
                                                       : std::wstring());
  }
  uint32_t stackBytes = 4 * static_cast<uint32_t>(function.ArgumentCount());
  int nth = ++counts_[call.function];
  std::lock_guard<std::mutex> lock(mutex_);
  if (call.function == fault_.function && nth == fault_.nth) {
    // Answered here, as the function itself would return.
    call.injected = call.returned = true;
    call.result = fault_.value;
    context->Eax = fault_.value;
    context->Eip = returnAddress;
    context->Esp += 4 + stackBytes;
  } else {
    if (call.function != "ExitProcess") {  // which never returns
      pending_.push_back({seen_.calls.size(), returnAddress});
      uint32_t catcher = stubs_ + kSlots;
      if (!Write(context->Esp, &catcher, sizeof catcher) && seen_.error.empty())
        seen_.error = "cannot write the child's stack";
    }
    context->Eip = hooked.real;
  }
  seen_.calls.push_back(call);
}

void Injector::Debugger::Returned(CONTEXT* context) {
  if (pending_.empty()) return Fail("a return that no call was waiting for");
  Pending pending = pending_.back();
  pending_.pop_back();
  Call call;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Call& made = seen_.calls[pending.call];
    made.returned = true;
    made.result = context->Eax;
    call = made;
  }
  // A function the program looks up for itself is caught from now on too.
  if (call.function == "GetProcAddress" && call.result && call.args[1] > 0xFFFF) {
    std::wstring wide = call.texts[1];
    if (const Import* function = FindImport(std::string(wide.begin(), wide.end())))
      context->Eax = Hook(function, call.result);
  }
  context->Eip = pending.returnAddress;
}

DWORD Injector::Debugger::Excepted(const EXCEPTION_DEBUG_INFO& info, DWORD threadId) {
  const EXCEPTION_RECORD& exception = info.ExceptionRecord;
  uint32_t address = Address(exception.ExceptionAddress);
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
    bool inImage = address >= base_ && address < imageEnd_;
    std::string text = Hex(exception.ExceptionCode) + " at " + Hex(address) +
                       (info.dwFirstChance ? "" : " (unhandled)");
    std::lock_guard<std::mutex> lock(mutex_);
    (!info.dwFirstChance || inImage ? seen_.faults : seen_.passedOn).push_back(text);
    return DBG_EXCEPTION_NOT_HANDLED;
  }
  auto thread = threads_.find(threadId);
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

DWORD Injector::Debugger::Handle(const DEBUG_EVENT& event) {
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
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.dlls.push_back(path);
        }
        CloseHandle(event.u.LoadDll.hFile);
      }
      return DBG_CONTINUE;
    case EXCEPTION_DEBUG_EVENT:
      return Excepted(event.u.Exception, event.dwThreadId);
    default:
      return DBG_CONTINUE;
  }
}

Injector::Injector(const std::wstring& commandLine, const Fault& fault,
                   const std::wstring& program, bool hook)
    : debugger_(new Debugger(commandLine, fault, program, hook)) {}

Injector::~Injector() = default;

bool Injector::started() const { return debugger_->started(); }
DWORD Injector::id() const { return debugger_->id(); }
bool Injector::WaitForExit(DWORD milliseconds) const {
  return debugger_->WaitForExit(milliseconds);
}
DWORD Injector::ExitCode() const { return debugger_->ExitCode(); }
HWND Injector::WaitForWindow(const wchar_t* title, DWORD milliseconds) const {
  return ::WaitForWindow(id(), debugger_->over(), title, milliseconds);
}
Seen Injector::seen() const { return debugger_->seen(); }

EndedRun RunToItsEnd(const std::wstring& commandLine, const Fault& fault,
                     const std::wstring& program) {
  Injector watched(commandLine, fault, program);
  EndedRun run;
  run.processId = watched.id();
  HWND dismissed = nullptr;
  DWORD begun = GetTickCount();
  while (watched.started() && !watched.WaitForExit(20) && GetTickCount() - begun < kPatience) {
    // A notice up means the program waits for a user.
    HWND notice = VisibleWindowOf(watched.id(), kCaption);
    if (notice && notice != dismissed) {
      run.noticeShown = true;
      dismissed = notice;
      DismissNotice(notice, Dismiss::kCloseButton);
    }
  }
  run.ended = watched.WaitForExit(0);
  run.exitCode = watched.ExitCode();
  static_cast<Seen&>(run) = watched.seen();
  return run;
}
