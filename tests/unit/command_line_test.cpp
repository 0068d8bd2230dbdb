// The argument text and the silent switch over command lines that no one
// would type: generated ones, checked against the platform's own parser
// and against the switch's rule stated directly, and texts that end right
// at the edge of readable memory.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "modMain.h"
#include "printable.h"

#include <shellapi.h>

namespace {

constexpr unsigned kSeed = 20261222;

// Where CommandLineToArgvW ends the first argument, the program's path:
// a quoted one at its closing quote, which it drops; an unquoted one at
// the first space or tab.
size_t EndOfFirstArgument(const std::wstring& commandLine) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &count);
  if (!argv) return std::wstring::npos;
  size_t length = wcslen(argv[0]);
  LocalFree(argv);
  if (commandLine[0] != L'"') return length;
  size_t end = 1 + length;
  return end < commandLine.size() && commandLine[end] == L'"' ? end + 1 : end;
}

std::wstring Generate(std::mt19937& random, size_t longest) {
  static const wchar_t kPieces[][3] = {
      L"\"", L" ", L"\t", L"\\", L"a", L"/", L"s", L"S", L".", L"\u00e9",
      L"\u4e2d", L"\U0001f9f9", L"\"\"", L"\\\"", L"  ", L"\r\n"};
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<size_t> length(1, longest);
  std::wstring text;
  for (size_t n = length(random); text.size() < n;) text += kPieces[piece(random)];
  return text;
}

// The switch's rule stated directly: the text without its leading and
// trailing spaces, lower-cased, is "/s".
bool IsSilentByRule(const std::wstring& text) {
  size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return false;
  std::wstring core = text.substr(first, text.find_last_not_of(L' ') - first + 1);
  CharLowerBuffW(&core[0], static_cast<DWORD>(core.size()));
  return core == L"/s";
}

}  // namespace

TEST(CommandLine, ArgumentTextBeginsWhereTheSystemEndsTheProgramPath) {
  std::mt19937 random(kSeed);
  for (int i = 0; i < 20000; ++i) {
    std::wstring commandLine = Generate(random, i % 100 == 0 ? 2000 : 40);
    size_t expected = EndOfFirstArgument(commandLine);
    size_t cut = CutArgumentText(commandLine.c_str()) - commandLine.c_str();
    ASSERT_EQ(cut, expected) << "seed " << kSeed << ", case " << i << ": "
                             << Printable(commandLine);
  }
}

TEST(CommandLine, SilentSwitchFollowsItsRuleOverGeneratedTexts) {
  std::mt19937 random(kSeed);
  static const wchar_t kAlphabet[] = L" \t/sS\\-x\u017f\u0130\u212a";
  std::uniform_int_distribution<size_t> letter(0, std::size(kAlphabet) - 2);
  std::uniform_int_distribution<size_t> length(0, 6);
  int silent = 0, loud = 0;
  for (int i = 0; i < 50000; ++i) {
    std::wstring text;
    for (size_t n = length(random); n; --n) text += kAlphabet[letter(random)];
    bool expected = IsSilentByRule(text);
    ASSERT_EQ(IsSilentSwitch(text.c_str()), expected)
        << "seed " << kSeed << ", case " << i << ": " << Printable(text);
    ++(expected ? silent : loud);
  }
  // The generator must reach both answers for the comparison to mean much.
  EXPECT_GT(silent, 100);
  EXPECT_GT(loud, 100);
}

namespace {

// Places a text so that its terminating null is the last character before
// a page that cannot be read: reading one character too far faults.
class EdgeOfMemory {
 public:
  explicit EdgeOfMemory(const std::wstring& text) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    size_t pages = (bytes + system.dwPageSize - 1) / system.dwPageSize;
    size_ = (pages + 1) * system.dwPageSize;
    base_ = static_cast<char*>(
        VirtualAlloc(nullptr, size_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    char* guard = base_ + pages * system.dwPageSize;
    DWORD old;
    VirtualProtect(guard, system.dwPageSize, PAGE_NOACCESS, &old);
    text_ = reinterpret_cast<wchar_t*>(guard - bytes);
    std::copy(text.begin(), text.end(), text_);
    text_[text.size()] = 0;
  }
  ~EdgeOfMemory() { VirtualFree(base_, 0, MEM_RELEASE); }
  const wchar_t* text() const { return text_; }

 private:
  char* base_;
  size_t size_;
  wchar_t* text_;
};

struct EdgeCase {
  const char* name;
  std::wstring commandLine;
  bool silent;
};

std::ostream& operator<<(std::ostream& out, const EdgeCase& c) {
  return out << c.name;
}

class CommandLineAtTheEdge : public ::testing::TestWithParam<EdgeCase> {};

}  // namespace

TEST_P(CommandLineAtTheEdge, IsReadNoFurtherThanItsEnd) {
  EdgeOfMemory memory(GetParam().commandLine);
  const wchar_t* rest = CutArgumentText(memory.text());
  EXPECT_EQ(IsSilentSwitch(rest), GetParam().silent);
  EdgeOfMemory argumentText(rest);
  EXPECT_EQ(IsSilentSwitch(argumentText.text()), GetParam().silent);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CommandLineAtTheEdge,
    ::testing::Values(
        EdgeCase{"empty", L"", false},
        EdgeCase{"path_alone", L"Orlavine.exe", false},
        EdgeCase{"quoted_path_alone", L"\"C:\\a b\\Orlavine.exe\"", false},
        EdgeCase{"unclosed_quote", L"\"C:\\a b\\Orlavine.exe", false},
        EdgeCase{"lone_quote", L"\"", false},
        EdgeCase{"switch_last", L"Orlavine.exe /s", true},
        EdgeCase{"slash_last", L"Orlavine.exe /", false},
        EdgeCase{"space_last", L"Orlavine.exe ", false},
        EdgeCase{"longest_with_switch",
                 L"Orlavine.exe /s" + std::wstring(32751, L' '), true},
        EdgeCase{"longest_path", std::wstring(32766, L'a'), false},
        EdgeCase{"longest_unclosed_quote", L"\"" + std::wstring(32765, L'a'),
                 false}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) {
      return std::string(info.param.name);
    });
