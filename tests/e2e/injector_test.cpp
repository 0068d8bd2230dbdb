// The injector's rule for exceptions, shown with the helper run under it:
// an exception that a system DLL raises and handles itself is passed on
// and kept as information only, while one raised in the program's own code
// is the program's fault.

#include <gtest/gtest.h>

#include "injector.h"
#include "printable.h"
#include "child.h"

namespace {

struct ExceptionCase {
  const wchar_t* mode;  // of the helper
  bool faults;
};

std::ostream& operator<<(std::ostream& out, const ExceptionCase& c) {
  return out << Printable(c.mode);
}

class InjectorExceptions : public ::testing::TestWithParam<ExceptionCase> {};

}  // namespace

TEST_P(InjectorExceptions, CountsAsTheProgramsFaultOnlyWhatItsOwnCodeRaises) {
  Injector run(std::wstring(L"helper ") + GetParam().mode, {}, HelperPath(), false);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitForExit(kPatience)) << "the helper did not end";
  Seen seen = run.seen();
  ASSERT_TRUE(seen.error.empty()) << seen.error;
  if (GetParam().faults) {
    EXPECT_FALSE(seen.faults.empty()) << "a write through a null pointer went unseen";
    EXPECT_NE(run.ExitCode(), 0u);
  } else {
    EXPECT_TRUE(seen.faults.empty()) << seen.faults[0];
    // Without an exception to pass on, this case would show nothing.
    EXPECT_FALSE(seen.passedOn.empty()) << "IsBadReadPtr raised no exception";
    EXPECT_EQ(run.ExitCode(), 0u) << "the probe did not find the memory unreadable";
  }
}

INSTANTIATE_TEST_SUITE_P(Helpers, InjectorExceptions,
                         ::testing::Values(ExceptionCase{L"probe", false},
                                           ExceptionCase{L"null", true}),
                         [](const ::testing::TestParamInfo<ExceptionCase>& info) {
                           return std::string(info.param.mode[0] == L'p' ? "probe" : "null");
                         });
