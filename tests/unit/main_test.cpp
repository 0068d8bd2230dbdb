// The run: the argument text, the silent switch, and when the notice shows.

#include <gtest/gtest.h>

#include <string>

#include "command_lines.h"
#include "fake_platform.h"
#include "modMain.h"
#include "printable.h"
#include "runs.h"

namespace {

struct SwitchCase {
  const wchar_t* text;
  bool silent;
};

std::ostream& operator<<(std::ostream& out, const SwitchCase& c) {
  return out << Printable(c.text);
}

class SilentSwitch : public ::testing::TestWithParam<SwitchCase> {};

}  // namespace

TEST_P(SilentSwitch, IsTheSlashSInEitherCaseBetweenSpacesOnly) {
  EXPECT_EQ(IsSilentSwitch(GetParam().text), GetParam().silent);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SilentSwitch,
    ::testing::Values(SwitchCase{L"/s", true}, SwitchCase{L"/S", true},
                      SwitchCase{L" /s", true}, SwitchCase{L"/s ", true},
                      SwitchCase{L"   /S   ", true},
                      SwitchCase{L"", false}, SwitchCase{L" ", false},
                      SwitchCase{L"/", false}, SwitchCase{L"s", false},
                      SwitchCase{L"S", false}, SwitchCase{L"-s", false},
                      SwitchCase{L"\\s", false}, SwitchCase{L"/s x", false},
                      SwitchCase{L"/silent", false}, SwitchCase{L"/ss", false},
                      SwitchCase{L"/ s", false}, SwitchCase{L"//s", false},
                      SwitchCase{L"\t/s", false}, SwitchCase{L"/s\t", false},
                      SwitchCase{L"/s\n", false}, SwitchCase{L"\r\n/s", false},
                      SwitchCase{L"\"/s\"", false}, SwitchCase{L"/S/s", false},
                      // Look-alikes of the letter that are not it.
                      SwitchCase{L"/\u017f", false},
                      SwitchCase{L"/\uff53", false},
                      SwitchCase{L"/\u0053\u0301", false},
                      // Characters one bit away from '/' or from 's'.
                      SwitchCase{L"/3", false}, SwitchCase{L"/\u0173", false},
                      SwitchCase{L"/r", false}, SwitchCase{L"/R", false},
                      SwitchCase{L"/q", false}, SwitchCase{L"/w", false},
                      SwitchCase{L"\u000fs", false}, SwitchCase{L"\u000fS", false},
                      SwitchCase{L".s", false}, SwitchCase{L"?s", false},
                      SwitchCase{L"\u000f/s", false}));

namespace {

struct CutCase {
  const wchar_t* commandLine;
  const wchar_t* argumentText;
};

std::ostream& operator<<(std::ostream& out, const CutCase& c) {
  return out << Printable(c.commandLine);
}

class ArgumentText : public ::testing::TestWithParam<CutCase> {};

}  // namespace

TEST_P(ArgumentText, IsEverythingAfterTheProgramPathToken) {
  EXPECT_EQ(std::wstring(CutArgumentText(GetParam().commandLine)),
            GetParam().argumentText);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ArgumentText,
    ::testing::Values(
        CutCase{L"Orlavine.exe", L""}, CutCase{L"", L""},
        CutCase{L"Orlavine.exe /s", L" /s"},
        CutCase{L"Orlavine.exe /S ", L" /S "},
        CutCase{L"Orlavine.exe\t/s", L"\t/s"},
        CutCase{L"Orlavine.exe  a  b ", L"  a  b "},
        CutCase{L"\"C:\\dir with space\\Orlavine.exe\" /s", L" /s"},
        CutCase{L"\"C:\\dir with space\\Orlavine.exe\"", L""},
        CutCase{L"\"C:\\a\\Orlavine.exe\"/s", L"/s"},
        CutCase{L"\"\" /s", L" /s"},
        CutCase{L"\"unclosed path /s", L""},
        CutCase{L"C:\\a\"b c\"\\Orlavine.exe /s", L" c\"\\Orlavine.exe /s"},
        CutCase{L"C:\\a\\b\\\"x\" /s", L" /s"},
        CutCase{L" /s", L" /s"}, CutCase{L"\t/s", L"\t/s"},
        CutCase{L"Orlavine.exe\n/s", L""}));

namespace {

class Run : public FakeTest {};

}  // namespace

TEST_F(Run, ShowsTheNoticeOnlyAfterTheWholePassAndReadsTheCommandLineJustBefore) {
  Use(FakeWorld::Listing({3, 4}));
  EXPECT_TRUE(Main<FakeOs>()) << "the walk ran";
  EXPECT_TRUE(MatchCalls(kMainNotice, calls()));
}

TEST_F(Run, ShowsTheNoticeEvenWhenNoProcessCouldBeOpened) {
  FakeWorld world = FakeWorld::Listing({3, 4});
  world.openable.clear();
  Use(world);
  EXPECT_TRUE(Main<FakeOs>()) << "a walk that opened nothing still ran";
  EXPECT_TRUE(MatchCalls(kMainNotice, calls()));
}

TEST_F(Run, EndsSilentlyWithoutReadingTheCommandLineWhenTheWalkEndsEarly) {
  // No entry: Process32First fails.
  EXPECT_FALSE(Main<FakeOs>()) << "the walk ended early";
  EXPECT_TRUE(MatchCalls(kMainEarly, calls()));
}

namespace {

class RunWith : public Run, public ::testing::WithParamInterface<CommandLineCase> {};

}  // namespace

TEST_P(RunWith, ShowsTheNoticeUnlessTheArgumentTextIsTheSilentSwitch) {
  FakeWorld world = FakeWorld::Listing({3});
  world.commandLine = GetParam().text;
  Use(world);
  EXPECT_TRUE(Main<FakeOs>()) << "the switch does not change what the walk did";
  EXPECT_TRUE(MatchCalls(GetParam().silent ? kMainSilent : kMainNotice, calls()));
}

// The command lines that the real program is run with too.
INSTANTIATE_TEST_SUITE_P(CommandLines, RunWith, ::testing::ValuesIn(CommandLineCases()));
