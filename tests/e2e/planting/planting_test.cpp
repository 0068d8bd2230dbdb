// DLL planting: a program run from a folder that holds a DLL named like one
// that the notice loads must not run that DLL.  Each program is copied into
// a folder of its own beside the planted marker DLL, as program.exe; under
// Wine, Wine is told to prefer a native uxtheme.dll to its own for programs
// of that name, as Windows would take any uxtheme.dll it found first.

#include <gtest/gtest.h>

#include <cstdio>

#include "display.h"
#include "child.h"
#include "skip.h"

namespace {

struct PlantingCase {
  const char* name;
  const char* program;  // as the build wrote it
  bool hardened;
};

std::ostream& operator<<(std::ostream& out, const PlantingCase& c) {
  return out << c.name;
}

class Planting : public ::testing::TestWithParam<PlantingCase> {};

bool Copy(const std::wstring& from, const std::wstring& to) {
  return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

// Tells Wine to load a native uxtheme.dll, where it finds one, in programs
// named program.exe, instead of its own.
void PreferANativeUxtheme() {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Wine\\AppDefaults\\program.exe\\DllOverrides", 0,
                      nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  static const wchar_t kOrder[] = L"native,builtin";
  RegSetValueExW(key, L"uxtheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(kOrder),
                 sizeof kOrder);
  RegCloseKey(key);
}

}  // namespace

TEST_P(Planting, APlantedDllRunsOnlyInAProgramThatDoesNotLimitTheSearch) {
  // A folder of its own, as a user's Downloads folder would be.
  wchar_t temp[MAX_PATH];
  ASSERT_TRUE(GetTempPathW(MAX_PATH, temp));
  wchar_t folder[MAX_PATH];
  std::swprintf(folder, MAX_PATH, L"%lsorlavine-planting-%lu-%hs", temp,
                GetCurrentProcessId(), GetParam().name);
  CreateDirectoryW(folder, nullptr);
  std::wstring exe = std::wstring(folder) + L"\\program.exe";
  std::wstring dll = std::wstring(folder) + L"\\uxtheme.dll";
  std::wstring mark = dll + L".ran";
  DeleteFileW(mark.c_str());
  ASSERT_TRUE(Copy(TestFile(GetParam().program), exe));
  ASSERT_TRUE(Copy(TestFile(PLANTED_DLL), dll));

  bool ran;
  if (UnderWine()) PreferANativeUxtheme();
  {
    Child program = Child::Start(exe, L"program.exe");
    ASSERT_TRUE(program.started());
    HWND box = WaitForWindow(program.id(), program.handle(), kCaption, kPatience);
    ASSERT_NE(box, nullptr) << "no notice appeared";
    DismissNotice(box, Dismiss::kCloseButton);
    ASSERT_TRUE(program.WaitForExit(kPatience));
    ran = GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  DeleteFileW(mark.c_str());
  DeleteFileW(dll.c_str());
  DeleteFileW(exe.c_str());
  RemoveDirectoryW(folder);

  // Under Wine the control must load it: Wine was told to prefer it.
  if (GetParam().hardened)
    EXPECT_FALSE(ran) << "the planted uxtheme.dll ran in Orlavine.exe";
  else if (!ran)
    SKIP_ON(Platform::kWindows,
            "the planted DLL did not run even in the control: this Windows did not "
            "look in the program's folder for uxtheme.dll, so the test cannot tell "
            "protection from luck");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Planting,
    ::testing::Values(PlantingCase{"orlavine", ORLAVINE_EXE, true},
                      PlantingCase{"control_without_the_protection", CONTROL_EXE, false}),
    [](const ::testing::TestParamInfo<PlantingCase>& info) {
      return std::string(info.param.name);
    });
