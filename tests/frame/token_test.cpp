// The rights the tests run with: a user's, as the launcher gives them
// (tests/support/launcher.cpp).  Started without it from an administrator's
// account, as on GitHub's runners or in a Wine world, a test program would
// test a machine that users do not have: one where OpenProcess succeeds on
// processes that no user may open.  These tests then fail, naming what
// they found.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "skip.h"
#include "wine.h"

namespace {

std::vector<BYTE> OwnToken(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (!size || !GetTokenInformation(token, kind, buffer.data(), size, &size))
    buffer.clear();
  CloseHandle(token);
  return buffer;
}

std::string PrivilegeName(LUID luid) {
  char name[128];
  DWORD length = sizeof name;
  if (!LookupPrivilegeNameA(nullptr, &luid, name, &length))
    return "privilege " + std::to_string(luid.LowPart);
  return name;
}

// The privileges a standard user's token holds on Windows.  Any other is
// one that users do not have; the launcher leaves only the first.
const char* const kUsersPrivileges[] = {
    "SeChangeNotifyPrivilege", "SeShutdownPrivilege", "SeUndockPrivilege",
    "SeIncreaseWorkingSetPrivilege", "SeTimeZonePrivilege"};

// Among those users lack, these let a program past access checks or into
// other accounts' processes outright; a failure says so when it meets one.
const char* const kPassesAccessChecks[] = {
    "SeDebugPrivilege", "SeBackupPrivilege", "SeRestorePrivilege",
    "SeTakeOwnershipPrivilege", "SeTcbPrivilege", "SeLoadDriverPrivilege",
    "SeImpersonatePrivilege", "SeAssignPrimaryTokenPrivilege",
    "SeCreateTokenPrivilege", "SeRelabelPrivilege", "SeSecurityPrivilege",
    "SeManageVolumePrivilege"};

bool Listed(const std::string& name, const char* const* begin, const char* const* end) {
  return std::any_of(begin, end, [&](const char* item) { return name == item; });
}

}  // namespace

TEST(Rights, HoldNoPrivilegeThatAUserLacks) {
  std::vector<BYTE> buffer = OwnToken(TokenPrivileges);
  ASSERT_FALSE(buffer.empty()) << "cannot read this process's privileges, error "
                               << GetLastError();
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  std::vector<std::string> found;
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    std::string name = PrivilegeName(privileges->Privileges[i].Luid);
    if (Listed(name, std::begin(kUsersPrivileges), std::end(kUsersPrivileges))) continue;
    bool passes = Listed(name, std::begin(kPassesAccessChecks), std::end(kPassesAccessChecks));
    found.push_back(name + (passes ? " (passes access checks)" : ""));
  }
  std::string list;
  for (const std::string& name : found) list += "\n  " + name;
  EXPECT_TRUE(found.empty())
      << "this test program holds privileges that a user does not have (was it "
         "started without the launcher?):"
      << list;
}

TEST(Rights, HoldTheAdministratorsGroupOnlyToDeny) {
  std::vector<BYTE> buffer = OwnToken(TokenGroups);
  ASSERT_FALSE(buffer.empty()) << "cannot read this process's groups, error "
                               << GetLastError();
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if (!EqualSid(groups->Groups[i].Sid, administrators)) continue;
    EXPECT_TRUE(groups->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY)
        << "this test program is in the Administrators group (S-1-5-32-544) "
           "for more than denying, attributes 0x"
        << std::hex << groups->Groups[i].Attributes
        << " (was it started without the launcher?)";
  }
}

TEST(Rights, RunAtMediumIntegrityAtMost) {
  // A user's programs run at medium integrity; one at high may write to
  // the elevated processes of its own account.
  if (UnderWine())
    SKIP_ON(Platform::kWine,
            "Wine cannot lower a token's integrity level; this runs on Windows only");
  std::vector<BYTE> buffer = OwnToken(TokenIntegrityLevel);
  ASSERT_FALSE(buffer.empty()) << "cannot read this process's integrity level, error "
                               << GetLastError();
  PSID level = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
  DWORD rid = *GetSidSubAuthority(level, *GetSidSubAuthorityCount(level) - 1);
  EXPECT_LE(rid, static_cast<DWORD>(SECURITY_MANDATORY_MEDIUM_RID))
      << "this test program runs at integrity level 0x" << std::hex << rid
      << " (medium is 0x2000; was it started without the launcher?)";
}

TEST(Rights, CanOpenTheProcessesTheyStart) {
  // What a process starts is protected by the token's default DACL.  An
  // administrator's grants Administrators and SYSTEM alone, so with that
  // group deny-only the tests could not open their own helpers; the
  // launcher gives them a user's default DACL.
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(path) + L"\" --gtest_list_tests";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  ASSERT_TRUE(CreateProcessW(path, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                             nullptr, nullptr, &startup, &child))
      << GetLastError();
  HANDLE opened = OpenProcess(PROCESS_SET_QUOTA, FALSE, child.dwProcessId);
  DWORD error = GetLastError();
  TerminateProcess(child.hProcess, 0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_NE(opened, nullptr) << "a process this test started cannot be opened with "
                                "PROCESS_SET_QUOTA, error "
                             << error;
  if (opened) CloseHandle(opened);
}
