// Runs every test program of the Windows job and reports on each, whatever
// happens to the others (scripts/windows-tests.ps1 calls it):
//   runner [--timeout SECONDS] ARTIFACT_DIR RESULTS_DIR
// ARTIFACT_DIR is the folder that gather-windows made: the programs named
// in its programs.txt, the files they need and launcher.exe, through which
// each program runs with a user's rights.  Each runs from that folder, in
// a job object of its own, so that when it outlives the timeout
// (kTimeoutSeconds below, unless given) the whole tree it started is
// killed, and the run goes on with the next.  Its output goes to
// RESULTS_DIR\NAME.log and its GoogleTest XML to RESULTS_DIR\NAME.xml.
//
// Each program's outcome is one of: passed; failed cases; unexpected
// skips; crashed (an exception's status, such as 0xC0000005); no XML;
// timed out; a nonzero exit code with nothing else wrong.  A skip is
// allowed where its test marked it so (skip.h); any other is unexpected.
// The summary goes to RESULTS_DIR\summary.txt, to standard output and,
// when GITHUB_STEP_SUMMARY names a file, to the end of that file, under
// the heading that windows-tests.ps1 writes there.  The runner ends with 0
// when every program passed and 1 otherwise.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlwapi.h>
#include <wrl/client.h>
#include <xmllite.h>

#include <cctype>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "frame.h"

namespace {

constexpr DWORD kTimeoutSeconds = 600;  // each program's, unless --timeout says

// Closes a handle when it goes.
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// CreateFileW's INVALID_HANDLE_VALUE, as every other call's null.
Handle Own(HANDLE handle) {
  return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

bool ReadFile(const std::wstring& path, std::string& text) {
  Handle file = Own(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  char buffer[65536];
  DWORD got = 0;
  while (file && ::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got)
    text.append(buffer, got);
  return file != nullptr;
}

bool WriteFile(const std::wstring& path, const std::string& text, bool append) {
  Handle file = Own(CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                                FILE_SHARE_READ, nullptr,
                                append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()),
                             &written, nullptr) && written == text.size();
}

struct Case {
  std::string name;
  std::string failure;  // the first failure's message, if it failed
  bool failed = false, skipped = false;
  std::string skipReason;
  bool allowed = false;  // its test marked its skip as allowed here (skip.h)
};

// The value of the node that READER is on.
std::string Value(IXmlReader* reader) {
  const wchar_t* value = nullptr;
  UINT length = 0;
  return SUCCEEDED(reader->GetValue(&value, &length)) ? Utf8(std::wstring(value, length))
                                                       : std::string();
}

std::string Attribute(IXmlReader* reader, const wchar_t* name) {
  std::string value;
  if (reader->MoveToAttributeByName(name, nullptr) == S_OK) value = Value(reader);
  reader->MoveToElement();
  return value;
}

// The cases of the GoogleTest XML report at PATH, read with XmlLite, the
// XML reader that Windows ships (found by name: Debian 12's mingw-w64 has
// no import library for it); false when the file holds no report.  The
// messages are read from their elements' text, where GoogleTest writes
// them as they were given: in the attributes, Wine's XmlLite reads the
// newlines' character references as spaces.
bool ReadReport(const std::wstring& path, std::vector<Case>& cases) {
  using Create = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
  HMODULE xmllite = LoadLibraryW(L"xmllite.dll");
  auto create = reinterpret_cast<Create>(
      reinterpret_cast<void*>(GetProcAddress(xmllite, "CreateXmlReader")));
  Microsoft::WRL::ComPtr<IStream> stream;
  Microsoft::WRL::ComPtr<IXmlReader> reader;
  if (!create ||
      FAILED(SHCreateStreamOnFileW(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE,
                                   &stream)) ||
      FAILED(create(__uuidof(IXmlReader), &reader, nullptr)) ||
      FAILED(reader->SetInput(stream.Get())))
    return false;
  bool report = false;
  std::string* text = nullptr;  // the message being read
  XmlNodeType type;
  while (reader->Read(&type) == S_OK) {
    if (type == XmlNodeType_EndElement) text = nullptr;
    if (text && (type == XmlNodeType_Text || type == XmlNodeType_CDATA))
      *text += Value(reader.Get());
    if (type != XmlNodeType_Element) continue;
    const wchar_t* name = nullptr;
    reader->GetLocalName(&name, nullptr);
    std::wstring element = name;
    if (element == L"testsuites") {
      report = true;
    } else if (element == L"testcase") {
      Case found;
      found.name =
          Attribute(reader.Get(), L"classname") + "." + Attribute(reader.Get(), L"name");
      found.skipped = Attribute(reader.Get(), L"result") == "skipped";
      cases.push_back(found);
    } else if (cases.empty()) {
      continue;
    } else if (element == L"failure") {
      text = cases.back().failed ? nullptr : &cases.back().failure;
      cases.back().failed = true;
    } else if (element == L"skipped") {
      text = &cases.back().skipReason;
    } else if (element == L"property" &&
               Attribute(reader.Get(), L"name") == kAllowedSkip) {
      cases.back().allowed = true;
    }
    if (reader->IsEmptyElement()) text = nullptr;
  }
  return report;
}

// A case's message on one line, without the "file:line" that GoogleTest
// puts before it, nor the white space that some of its versions put
// around it (1.16 ends each message with a newline).
std::string OneLine(std::string text) {
  size_t newline = text.find('\n');
  if (newline != std::string::npos && newline > 0 &&
      std::isdigit(static_cast<unsigned char>(text[newline - 1])))
    text.erase(0, newline + 1);
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text.size() > 300 ? text.substr(0, 300) + "..." : text;
}

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// An exit status that is an error NTSTATUS is an exception that ended the
// process: 0xC0000005 (access violation), 0xC0000409 (stack buffer
// overrun) and their kind.
bool IsCrash(DWORD status) { return (status & 0xC0000000u) == 0xC0000000u; }

struct Outcome {
  std::string line;                 // "NAME: passed (12 tests)"
  std::vector<std::string> details;  // a line for each case worth naming
  bool good = false;
};

struct Run {
  bool started = false, timedOut = false;
  DWORD status = 0;
  std::string why;   // when it did not start
  std::vector<std::string> notes;  // what else the report should say
};

// Whether TEXT passes through the ANSI code page unchanged.
bool Narrowable(const std::wstring& text) {
  if (GetACP() == CP_UTF8) return true;
  BOOL lost = FALSE;
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                             static_cast<int>(text.size()), nullptr, 0, nullptr, &lost) &&
         !lost;
}

// The path of FOLDER\NAME as GoogleTest can open it, or empty.  GoogleTest
// reads its arguments in the ANSI code page and opens its XML by a narrow
// name, so a letter outside that code page is lost on the way; where one
// would be, the folder goes by its short (8.3) name, which is ASCII.  A
// volume that keeps no short names has none to give.
std::wstring NarrowablePath(const std::wstring& folder, const std::wstring& name) {
  std::wstring path = folder + L"\\" + name;
  if (Narrowable(path)) return path;
  std::wstring brief(GetShortPathNameW(folder.c_str(), nullptr, 0), L'\0');
  brief.resize(brief.empty() ? 0
                             : GetShortPathNameW(folder.c_str(), &brief[0],
                                                 static_cast<DWORD>(brief.size())));
  path = brief + L"\\" + name;
  return !brief.empty() && Narrowable(path) ? path : L"";
}

constexpr DWORD kGone = 60000;  // milliseconds for an ended tree to be gone

// Waits until the job whose messages go to PORT holds no process; false
// when it still holds one after MILLISECONDS.
bool WaitUntilEmpty(HANDLE port, DWORD milliseconds) {
  DWORD start = GetTickCount(), message = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* detail = nullptr;
  for (DWORD waited = 0; waited < milliseconds; waited = GetTickCount() - start) {
    if (!GetQueuedCompletionStatus(port, &message, &key, &detail, milliseconds - waited))
      return false;
    if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) return true;
  }
  return false;
}

Run RunOne(const std::wstring& launcher, const std::wstring& program,
           const std::wstring& folder, const std::wstring& xml,
           const std::wstring& log, DWORD timeoutSeconds) {
  Run run;
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  Handle output = Own(CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                  CREATE_ALWAYS, 0, nullptr));
  Handle input = Own(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!output) {
    run.why = "cannot write its log, error " + std::to_string(GetLastError());
    return run;
  }
  std::wstring line = QuotedArgument(launcher) + L" " + QuotedArgument(program);
  if (!xml.empty())
    line += L" " + QuotedArgument(L"--gtest_output=xml:" + xml);
  else
    run.notes.push_back("its XML cannot be asked for: the results folder's name has "
                        "letters outside the ANSI code page, and no short name");

  // A job of its own, which says on PORT when its last process has gone,
  // and kills what is left in it if the runner itself is ended.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  Handle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT messages = {job.get(), port.get()};
  if (!job || !port ||
      !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits) ||
      !SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation,
                               &messages, sizeof messages)) {
    run.why = "cannot make a job object, error " + std::to_string(GetLastError());
    return run;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  PROCESS_INFORMATION info = {};
  // Suspended until it is in the job, so that nothing it starts escapes.
  if (!CreateProcessW(launcher.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                      nullptr, folder.c_str(), &startup, &info)) {
    run.why = "cannot start the launcher, error " + std::to_string(GetLastError());
    return run;
  }
  Handle process(info.hProcess), thread(info.hThread);
  run.started = true;
  // Where a job cannot take it, the program still runs: a timeout then
  // ends the launcher, whose own job ends what it started.
  bool inJob = AssignProcessToJobObject(job.get(), info.hProcess);
  if (!inJob) run.notes.push_back("not in a job, error " + std::to_string(GetLastError()));
  ResumeThread(info.hThread);
  if (WaitForSingleObject(info.hProcess, timeoutSeconds * 1000) == WAIT_TIMEOUT) {
    run.timedOut = true;
    if (inJob) TerminateJobObject(job.get(), 1);
    else TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, kGone);
  }
  // Whatever the program left running has been killed once: by the
  // launcher's own job as the launcher ended (see launcher.cpp), or with
  // the whole tree at the timeout.  The next program starts only once all
  // of it is gone.
  if (inJob && !WaitUntilEmpty(port.get(), kGone))
    run.notes.push_back("what it started was still running a minute after it ended");
  GetExitCodeProcess(info.hProcess, &run.status);
  return run;
}

Outcome Judge(const std::string& name, const Run& run, const std::wstring& xmlPath,
              DWORD timeoutSeconds) {
  Outcome outcome;
  if (!run.started) {
    outcome.line = name + ": DID NOT START (" + run.why + ")";
    return outcome;
  }
  for (const std::string& note : run.notes) outcome.details.push_back("  (" + note + ")");
  if (run.timedOut) {
    outcome.line = name + ": TIMED OUT after " + std::to_string(timeoutSeconds) +
                   " s; it and every process it started were killed";
    return outcome;
  }
  std::vector<Case> cases;
  bool report = ReadReport(xmlPath, cases);
  std::string status = "exit code " + (IsCrash(run.status) ? Hex(run.status)
                                                            : std::to_string(run.status));
  if (run.status == kLauncherCannotStart) status += ", the launcher could not start it";
  if (!report) {
    outcome.line = name + (IsCrash(run.status) ? ": CRASHED, no XML (" : ": NO XML (") +
                   status + ")";
    return outcome;
  }
  size_t failed = 0, unexpected = 0, allowed = 0;
  for (const Case& c : cases) {
    if (c.failed) {
      ++failed;
      outcome.details.push_back("  FAILED " + c.name + ": " + OneLine(c.failure));
    } else if (c.skipped && c.allowed) {
      ++allowed;
      outcome.details.push_back("  skipped " + c.name + " (" + OneLine(c.skipReason) + ")");
    } else if (c.skipped) {
      ++unexpected;
      outcome.details.push_back("  UNEXPECTED SKIP " + c.name + " (" +
                                OneLine(c.skipReason) + ")");
    }
  }
  std::string counts = std::to_string(cases.size()) + " tests";
  if (failed) counts += ", " + std::to_string(failed) + " failed";
  if (unexpected) counts += ", " + std::to_string(unexpected) + " skipped unexpectedly";
  if (allowed) counts += ", " + std::to_string(allowed) + " skipped as allowed";
  outcome.good = !failed && !unexpected && run.status == 0;
  std::string verdict = outcome.good       ? "passed"
                        : IsCrash(run.status) ? "CRASHED"
                        : failed           ? "FAILED CASES"
                        : unexpected       ? "UNEXPECTED SKIPS"
                                           : "EXIT CODE";
  outcome.line = name + ": " + verdict + " (" + counts + ", " + status + ")";
  return outcome;
}

int Usage() {
  std::fprintf(stderr, "usage: runner [--timeout SECONDS] ARTIFACT_DIR RESULTS_DIR\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  DWORD timeout = kTimeoutSeconds;
  int at = 1;
  if (at + 1 < argc && !std::wcscmp(argv[at], L"--timeout")) {
    timeout = std::wcstoul(argv[at + 1], nullptr, 10);
    at += 2;
  }
  if (argc - at != 2 || !timeout) return Usage();
  std::wstring artifact = MappedPath(argv[at]), results = MappedPath(argv[at + 1]);
  wchar_t full[MAX_PATH * 4];
  if (GetFullPathNameW(artifact.c_str(), MAX_PATH * 4, full, nullptr)) artifact = full;
  if (GetFullPathNameW(results.c_str(), MAX_PATH * 4, full, nullptr)) results = full;
  CreateDirectoryW(results.c_str(), nullptr);

  std::string list;
  std::vector<std::string> lines;
  size_t problems = 0;
  if (!ReadFile(artifact + L"\\programs.txt", list)) {
    lines.push_back("programs.txt: cannot be read in " + Utf8(artifact));
    ++problems;
  }
  std::vector<std::string> names;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  if (names.empty() && !problems) {
    lines.push_back("programs.txt: names no program");
    ++problems;
  }
  std::wstring launcher = artifact + L"\\launcher.exe";
  std::wstring summaryPath = results + L"\\summary.txt";
  size_t done = 0;
  auto Summary = [&](size_t count, const std::vector<std::string>& reported) {
    std::string text = count < names.size()
                           ? std::to_string(count) + " of " + std::to_string(names.size()) +
                                 " test programs run so far, "
                           : std::to_string(count) + " test programs, ";
    text += std::to_string(problems) + (problems == 1 ? " problem\n" : " problems\n");
    for (const std::string& line : reported) text += line + "\n";
    return text;
  };
  for (const std::string& name : names) {
    std::wstring wide = Wide(name);
    std::wstring xml = results + L"\\" + wide + L".xml";
    DeleteFileW(xml.c_str());
    std::printf("runner: %s\n", name.c_str());
    std::fflush(stdout);
    Run run = RunOne(launcher, artifact + L"\\" + wide, artifact,
                     NarrowablePath(results, wide + L".xml"),
                     results + L"\\" + wide + L".log", timeout);
    Outcome outcome = Judge(name, run, xml, timeout);
    if (!outcome.good) ++problems;
    lines.push_back(outcome.line);
    for (const std::string& detail : outcome.details) lines.push_back(detail);
    ++done;
    // So far, in case the whole run is stopped from outside.
    if (done < names.size()) WriteFile(summaryPath, Summary(done, lines), false);
  }

  std::string summary = Summary(names.size(), lines);
  std::fputs(summary.c_str(), stdout);
  std::fflush(stdout);
  bool written = WriteFile(summaryPath, summary, false);
  if (!written) std::fprintf(stderr, "runner: cannot write summary.txt\n");
  DWORD length = GetEnvironmentVariableW(L"GITHUB_STEP_SUMMARY", nullptr, 0);
  if (length) {
    std::wstring path(length, L'\0');
    path.resize(GetEnvironmentVariableW(L"GITHUB_STEP_SUMMARY", &path[0], length));
    if (!WriteFile(MappedPath(path), "```\n" + summary + "```\n", true))
      std::fprintf(stderr, "runner: cannot append to GITHUB_STEP_SUMMARY\n");
  }
  return problems || !written ? 1 : 0;
}
