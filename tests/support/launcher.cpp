// Starts a test program with a user's rights, whatever account runs the
// tests:
//   launcher PROGRAM [ARGUMENTS...]
// GitHub's Windows runners run jobs as an administrator with UAC off, and
// Wine's default account is one too; a test program started from there
// would hold SeDebugPrivilege and its kind, which open processes that no
// user can open.  So the program gets a restricted copy of this process's
// token: every privilege deleted, by name, except SeChangeNotifyPrivilege
// (which every user has), and the Administrators group made deny-only;
// what the program makes is its user's (the token's owner and default
// DACL), and it runs at medium integrity, as a standard user's programs
// do.  Wine ignores DISABLE_MAX_PRIVILEGE, so the privileges are named one
// by one; it cannot set the owner or lower the integrity level, so under
// Wine those stay as they were.  The program inherits this process's
// standard handles, so its output passes through, and the launcher ends
// with its exit status.  It runs in a job that is killed when the launcher
// goes: what the program leaves running ends with the launcher, and a
// launcher ended from outside (a timeout) takes its program with it.
//
// When the launcher cannot start the program it says why and ends with
// kLauncherCannotStart (frame.h).

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "frame.h"

namespace {

int Refuse(const char* what) {
  DWORD error = GetLastError();
  std::fprintf(stderr, "launcher: %s failed (error %lu)\n", what,
               static_cast<unsigned long>(error));
  return kLauncherCannotStart;
}

// One setting of the token.  Wine does not implement some of them (the
// owner, error 1); it keeps no owner that decides access either, so there
// a setting it lacks is passed over.  On Windows each must take.
bool Set(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* value, DWORD size,
         const char* what) {
  if (SetTokenInformation(token, kind, value, size)) return true;
  if (UnderWine() && GetLastError() == ERROR_INVALID_FUNCTION) return true;
  Refuse(what);
  return false;
}

// A user's account: the objects the program makes (its processes, its
// events) are its user's, and open to it.  An administrator's token gives
// them to the Administrators group (owner, and with SYSTEM the only entry
// of the default DACL), which a deny-only group no longer matches; a
// standard user's token gives them to the user.  And a user's programs
// run at medium integrity, not high.
bool MakeUsersDefaults(HANDLE token, PSID user) {
  BYTE system[SECURITY_MAX_SID_SIZE], medium[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof system, mediumSize = sizeof medium;
  DWORD aclSize = sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user) +
                  SECURITY_MAX_SID_SIZE;
  std::vector<BYTE> buffer(aclSize);
  auto* acl = reinterpret_cast<ACL*>(buffer.data());
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize) ||
      !CreateWellKnownSid(WinMediumLabelSid, nullptr, medium, &mediumSize) ||
      !InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, system)) {
    Refuse("building the default DACL");
    return false;
  }
  TOKEN_DEFAULT_DACL dacl = {acl};
  TOKEN_OWNER owner = {user};
  TOKEN_MANDATORY_LABEL label = {{medium, SE_GROUP_INTEGRITY}};
  return Set(token, TokenDefaultDacl, &dacl, sizeof dacl,
             "SetTokenInformation(TokenDefaultDacl)") &&
         Set(token, TokenOwner, &owner, sizeof owner, "SetTokenInformation(TokenOwner)") &&
         Set(token, TokenIntegrityLevel, &label, sizeof label + GetLengthSid(medium),
             "SetTokenInformation(TokenIntegrityLevel)");
}

std::vector<BYTE> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (!size || !GetTokenInformation(token, kind, buffer.data(), size, &size))
    buffer.clear();
  return buffer;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: launcher PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(),
                        TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY |
                            TOKEN_ADJUST_DEFAULT,
                        &own))
    return Refuse("OpenProcessToken");

  std::vector<BYTE> held = TokenInformation(own, TokenPrivileges);
  if (held.empty()) return Refuse("GetTokenInformation(TokenPrivileges)");
  LUID changeNotify;
  if (!LookupPrivilegeValueW(nullptr, L"SeChangeNotifyPrivilege", &changeNotify))
    return Refuse("LookupPrivilegeValueW(SeChangeNotifyPrivilege)");
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(held.data());
  std::vector<LUID_AND_ATTRIBUTES> deleted;
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    const LUID& luid = privileges->Privileges[i].Luid;
    if (luid.LowPart != changeNotify.LowPart || luid.HighPart != changeNotify.HighPart)
      deleted.push_back({luid, 0});
  }

  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof administrators;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize))
    return Refuse("CreateWellKnownSid(Administrators)");
  SID_AND_ATTRIBUTES denyOnly = {administrators, 0};

  HANDLE restricted = nullptr;
  if (!CreateRestrictedToken(own, 0, 1, &denyOnly, static_cast<DWORD>(deleted.size()),
                             deleted.empty() ? nullptr : deleted.data(), 0, nullptr,
                             &restricted))
    return Refuse("CreateRestrictedToken");
  std::vector<BYTE> user = TokenInformation(own, TokenUser);
  if (user.empty()) return Refuse("GetTokenInformation(TokenUser)");
  if (!MakeUsersDefaults(restricted, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid))
    return kLauncherCannotStart;

  // The program by its full path, so that a relative one (with either
  // kind of slash) names the file it names for the caller.
  std::wstring program = MappedPath(argv[1]);
  wchar_t full[32768];
  if (GetFileAttributesW(program.c_str()) != INVALID_FILE_ATTRIBUTES &&
      GetFullPathNameW(program.c_str(), 32768, full, nullptr))
    program = full;
  std::wstring commandLine = QuotedArgument(program);
  for (int i = 2; i < argc; ++i) commandLine += L" " + QuotedArgument(argv[i]);

  // Best effort: a Windows or Wine without nested jobs runs the program
  // in the job that already holds the launcher, if any.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                            sizeof limits);
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started = {};
  // A restricted copy of the caller's own token may be given to its child
  // without SeAssignPrimaryTokenPrivilege, which a user does not have.
  if (!CreateProcessAsUserW(restricted, nullptr, &commandLine[0], nullptr, nullptr,
                            TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                            &started)) {
    DWORD error = GetLastError();
    std::fprintf(stderr, "launcher: cannot start %ls (CreateProcessAsUserW, error %lu)\n",
                 commandLine.c_str(), static_cast<unsigned long>(error));
    return kLauncherCannotStart;
  }
  if (job) AssignProcessToJobObject(job, started.hProcess);
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = kLauncherCannotStart;
  GetExitCodeProcess(started.hProcess, &status);
  return static_cast<int>(status);
}
