// The real Orlavine.exe with each of its platform calls made to fail in
// turn: for every import, every failure value it can give, and every
// position at which the run calls it, the run must still end by itself,
// raise no exception, close each handle it obtained exactly once, take the
// early end exactly when the first entry cannot be read, show the notice
// exactly when it should, and end with the exit status that says which.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "injector.h"
#include "walk.h"

namespace {

// What the run calls after the walk and the command line to show the
// notice, each only once the one before it has succeeded.
const std::vector<std::string> kNoticeCalls = {"LoadLibraryExW", "GetProcAddress",
                                               "MessageBoxW"};

const InjectedCall* NthCall(const InjectedRun& run, const std::string& name, int nth) {
  for (const InjectedCall& call : run.calls)
    if (call.name == name && --nth == 0) return &call;
  return nullptr;
}

::testing::AssertionResult HeldUp(const InjectedRun& run, const Fault& fault,
                                  bool silent) {
  using ::testing::AssertionFailure;
  if (!run.error.empty()) return AssertionFailure() << "the injector: " << run.error;
  if (!run.ended) return AssertionFailure() << "the program did not end by itself";
  if (!run.exceptions.empty())
    return AssertionFailure() << "the program raised an exception: " << run.exceptions[0];
  if (!fault.function.empty()) {
    const InjectedCall* failed = NthCall(run, fault.function, fault.nth);
    if (!failed || !failed->injected)
      return AssertionFailure() << "the chosen call was not made to fail";
  }

  // Every handle obtained is closed exactly once, and nothing else is.
  std::set<uint32_t> open;
  for (const InjectedCall& call : run.calls) {
    bool obtained = (call.name == "CreateToolhelp32Snapshot" && call.retval != 0xFFFFFFFF) ||
                    (call.name == "OpenProcess" && call.retval != 0);
    if (obtained && !open.insert(call.retval).second)
      return AssertionFailure() << call.name << " gave a handle that was still open";
    if (call.name == "CloseHandle" && open.erase(call.args[0]) == 0)
      return AssertionFailure() << "CloseHandle of a handle that was not open: " << call.args[0];
  }
  if (!open.empty()) return AssertionFailure() << open.size() << " handles never closed";

  // First of all the DLL search is limited, whatever that answers.
  if (run.calls.empty() || run.calls[0].name != "SetDefaultDllDirectories" ||
      run.calls[0].args[0] != LOAD_LIBRARY_SEARCH_SYSTEM32)
    return AssertionFailure() << "the run did not begin by limiting the DLL search";
  size_t at = 1;

  // The early end exactly when the first entry cannot be read.
  const InjectedCall* first = NthCall(run, "Process32First", 1);
  bool walked = first && first->returned && first->retval == 1;
  std::vector<std::string> tail;
  if (walked) {
    Walk walk;
    ::testing::AssertionResult whole = ReadWalk(run.AsTrace(), &walk);
    if (!whole) return whole;
    at = walk.end;
    tail.push_back("GetCommandLineW");
    for (const std::string& name : silent ? std::vector<std::string>{} : kNoticeCalls) {
      tail.push_back(name);
      const InjectedCall* call = NthCall(run, name, 1);
      if (!call || call->injected || !call->retval) break;
    }
  } else {
    // The snapshot, its first entry, and the snapshot's close when there
    // was a snapshot to close.
    at += run.calls.size() > at + 2 && run.calls[at + 2].name == "CloseHandle" ? 3 : 2;
  }
  tail.push_back("ExitProcess");
  for (const std::string& name : tail) {
    if (at >= run.calls.size() || run.calls[at].name != name)
      return AssertionFailure() << "expected " << name << " at call " << at << ", got "
                                << (at < run.calls.size() ? run.calls[at].name : "nothing");
    ++at;
  }
  if (at != run.calls.size()) return AssertionFailure() << "calls after ExitProcess";
  DWORD status = walked ? 0 : 1;
  if (run.calls.back().args[0] != status || run.exitCode != status)
    return AssertionFailure() << "exit status " << run.exitCode << ", expected " << status;

  const InjectedCall* box = NthCall(run, "MessageBoxW", 1);
  bool noticeDue = box && !box->injected;
  if (run.noticeShown != noticeDue)
    return AssertionFailure() << (noticeDue ? "no notice appeared" : "a notice appeared");
  return ::testing::AssertionSuccess();
}

struct FaultCase {
  std::string function;
  uint32_t value;
  // Faults in the walk after its first entry run silently: whether the
  // notice follows a walk does not depend on what the walk met (the unit
  // tests show it), and a notice under Wine takes seconds to come.
  bool silent;
};

std::string Describe(const FaultCase& c) {
  char value[16];
  std::snprintf(value, sizeof value, "%x", c.value);
  return c.function + "_returns_" + value;
}

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << Describe(c); }

std::vector<FaultCase> AllFaults() {
  std::vector<FaultCase> cases;
  const std::set<std::string> inTheWalk = {"Process32Next", "OpenProcess",
                                           "SetProcessWorkingSetSize", "CloseHandle"};
  for (const Injectable& function : Injectables())
    for (uint32_t value : function.failures)
      cases.push_back({function.name, value, inTheWalk.count(function.name) > 0});
  return cases;
}

// A few processes to walk over, of every width, one of which refuses to
// be opened.
class FaultInjection : public ::testing::TestWithParam<FaultCase> {
 protected:
  static void SetUpTestSuite() {
    for (Bits bits : HelperWidths()) helpers_.push_back(StartHelper(L"idle", L"", bits));
    helpers_.push_back(StartHelper(L"refuse"));
  }
  static void TearDownTestSuite() { helpers_.clear(); }
  void SetUp() override {
    for (const Child& helper : helpers_) ASSERT_TRUE(helper.started());
  }
  static std::vector<Child> helpers_;
};

std::vector<Child> FaultInjection::helpers_;

}  // namespace

bool LoadedUser32(const InjectedRun& run) {
  for (const std::wstring& dll : run.dlls)
    if (dll.size() >= 11 && dll.compare(dll.size() - 11, 11, L"\\user32.dll") == 0) return true;
  return false;
}

TEST_F(FaultInjection, RunsWithNoFaultAsItDoesAlone) {
  InjectedRun run = RunWithFault(L"Orlavine.exe", {}, kPatience);
  ASSERT_TRUE(HeldUp(run, {}, false));
  EXPECT_TRUE(run.noticeShown);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(LoadedUser32(run)) << "the DLLs seen loaded do not include user32.dll";
  InjectedRun silent = RunWithFault(L"Orlavine.exe /s", {}, kPatience);
  ASSERT_TRUE(HeldUp(silent, {}, true));
  EXPECT_FALSE(silent.noticeShown);
  EXPECT_EQ(silent.Count("MessageBoxW"), 0u);
  EXPECT_EQ(silent.exitCode, 0u);
  // The silent run needs nothing from user32, and loads none of it.
  EXPECT_FALSE(LoadedUser32(silent));
}

TEST_P(FaultInjection, HoldsUpWhicheverCallOfItFails) {
  const FaultCase& c = GetParam();
  int tried = 0, held = 0;
  // Every position at which the run calls the function: the run that no
  // longer reaches position N is the last.
  for (int nth = 1;; ++nth) {
    Fault fault{c.function, nth, c.value};
    InjectedRun run =
        RunWithFault(c.silent ? L"Orlavine.exe /s" : L"Orlavine.exe", fault, kPatience);
    ASSERT_TRUE(run.error.empty()) << run.error;
    if (run.Count(c.function) < static_cast<size_t>(nth)) break;
    ++tried;
    ::testing::AssertionResult result = HeldUp(run, fault, c.silent);
    EXPECT_TRUE(result) << "call " << nth << " of " << c.function << " answering "
                        << c.value;
    held += static_cast<bool>(result);
  }
  EXPECT_GT(tried, 0) << c.function << " was never called";
  RecordProperty("positions_tried", tried);
  RecordProperty("positions_held", held);
  std::printf("%s: %d positions tried, %d held\n", Describe(c).c_str(), tried, held);
}

INSTANTIATE_TEST_SUITE_P(
    EveryImport, FaultInjection, ::testing::ValuesIn(AllFaults()),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return Describe(info.param); });
