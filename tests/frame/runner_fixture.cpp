// Stand-ins for test programs, for the test of the Windows job's runner
// (runner_reports.sh): one GoogleTest program, copied under the names
// below, that behaves as its name says.
//   passes.exe   its cases pass, one skips where its reason holds (skip.h),
//                and one leaves a copy of this program running, which must
//                go with it
//   fails.exe    a case fails, and one skips where its reason does not hold
//   skips.exe    a case skips without saying where that is allowed
//   crashes.exe  a case writes through a null pointer
//   hangs.exe    a case starts such a copy too, and then never ends itself
//   quits.exe    a case ends the process with status 3, before any XML

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "skip.h"

namespace {

std::wstring OwnPath() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// "passes" for ...\passes.exe
std::string OwnName() {
  std::wstring path = OwnPath();
  std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
  name = name.substr(0, name.find_last_of(L'.'));
  return std::string(name.begin(), name.end());
}

// Starts a copy of this program that never ends.
bool StartLingering() {
  std::wstring line = L"\"" + OwnPath() + L"\" linger";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &child))
    return false;
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return true;
}

}  // namespace

TEST(Passes, RunsWithoutSeDebugPrivilege) {
  // The runner starts programs through the launcher; a Wine world's own
  // token holds this privilege.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  LUID debug;
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &debug));
  BYTE buffer[4096];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenPrivileges, buffer, sizeof buffer, &size));
  CloseHandle(token);
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer);
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i)
    EXPECT_FALSE(privileges->Privileges[i].Luid.LowPart == debug.LowPart &&
                 privileges->Privileges[i].Luid.HighPart == debug.HighPart);
}

TEST(Passes, LeavesAProcessRunning) { ASSERT_TRUE(StartLingering()); }

// The runner test runs under Wine.
TEST(Passes, SkipsForAReasonTheJobAllows) {
  SKIP_ON(Platform::kWine, "a reason that holds under Wine");
}

TEST(Fails, Fails) { EXPECT_EQ(1 + 1, 3) << "as it should"; }

TEST(Fails, SkipsWhereItsReasonDoesNotHold) {
  SKIP_ON(Platform::kWindows, "a reason that holds on Windows alone");
}

TEST(Skips, SkipsForAReasonTheJobDoesNotAllow) { GTEST_SKIP() << "no reason at all"; }

TEST(Crashes, Crashes) {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

TEST(Hangs, Hangs) {
  ASSERT_TRUE(StartLingering());
  Sleep(INFINITE);
}

TEST(Quits, Quits) { ExitProcess(3); }

int main(int argc, char** argv) {
  if (argc == 2 && !std::strcmp(argv[1], "linger")) Sleep(INFINITE);
  std::string suite = OwnName();
  if (!suite.empty()) suite[0] = static_cast<char>(std::toupper(suite[0]));
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(filter, suite + ".*");
  return RUN_ALL_TESTS();
}
