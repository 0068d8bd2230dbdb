// The launcher and the runner hand arguments on by quoting them into one
// command line (support/arguments.h); Windows' own parser must give each
// back unchanged, or a test program would get other arguments than CTest
// or the Windows job gave it.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "printable.h"

namespace {

// What CommandLineToArgvW makes of PROGRAM followed by the quoted ARGUMENTS.
std::vector<std::wstring> RoundTrip(const std::vector<std::wstring>& arguments) {
  std::wstring line = L"program.exe";
  for (const std::wstring& argument : arguments) line += L" " + QuotedArgument(argument);
  int count = 0;
  LPWSTR* parsed = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> back;
  for (int i = 1; parsed && i < count; ++i) back.push_back(parsed[i]);
  LocalFree(parsed);
  return back;
}

struct Case {
  const char* name;
  const wchar_t* argument;
};

const Case kCases[] = {
    {"Plain", L"plain"},
    {"Empty", L""},
    {"WithASpace", L"with space"},
    {"WithATab", L"tab\there"},
    {"WithQuotes", L"say \"so\""},
    {"AQuoteAlone", L"\""},
    {"EndingInABackslash", L"ends with a backslash\\"},
    {"EndingInTwoBackslashes", L"ends with two\\\\"},
    {"AFolderWithASpace", L"C:\\dir with space\\"},
    {"ABackslashBeforeAQuote", L"a\\\"b"},
    {"TwoBackslashesBeforeAQuote", L"a\\\\\"b"},
    {"AShare", L"\\\\server\\share"},
    {"AnXmlOutputWithASpace", L"--gtest_output=xml:C:\\results dir\\e2e_tests.exe.xml"},
    {"AFilter", L"--gtest_filter=A.*:B.*-C.D/0"},
    {"NonAscii", L"d'\u00e9t\u00e9 \u00fc x"},
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

}  // namespace

class Arguments : public ::testing::TestWithParam<Case> {};

TEST_P(Arguments, ComeBackUnchangedFromWindowsParser) {
  const wchar_t* argument = GetParam().argument;
  std::vector<std::wstring> back = RoundTrip({argument, L"next"});
  ASSERT_EQ(back.size(), 2u) << Printable(argument) << " as "
                             << Printable(QuotedArgument(argument));
  EXPECT_EQ(back[0], argument) << Printable(back[0]) << " from "
                               << Printable(QuotedArgument(argument));
  EXPECT_EQ(back[1], L"next");
}

INSTANTIATE_TEST_SUITE_P(Quoting, Arguments, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(Arguments, LeavePlainOnesUnquoted) {
  EXPECT_EQ(QuotedArgument(L"--gtest_list_tests"), L"--gtest_list_tests");
  EXPECT_EQ(QuotedArgument(L"C:\\dir\\program.exe"), L"C:\\dir\\program.exe");
}
