// The command lines that the program is run with, written once for both
// levels of tests: the unit tests run Main with each against the scripted
// platform, and the tests of the real program start Orlavine.exe with each
// exactly, so that the two cannot drift apart.  Each case says whether its
// argument text is the silent switch, and whether it is one of the few
// that the odd-folder run of the frame takes (tests/frame/odd_folder.sh):
// the real program's tests instantiate those under the name OddFolder,
// which tests/CMakeLists.txt selects, whatever a case prints as its name.

#pragma once

#include <ostream>
#include <vector>

#include "printable.h"

struct CommandLineCase {
  const wchar_t* text;
  bool silent;
  bool oddFolder = false;
};

inline std::ostream& operator<<(std::ostream& out, const CommandLineCase& c) {
  return out << Printable(c.text);
}

inline const std::vector<CommandLineCase>& CommandLineCases() {
  static const std::vector<CommandLineCase> cases = {
      {L"Orlavine.exe", false, true},
      {L"\"C:\\dir with space\\Orlavine.exe\"", false},
      {L"", false},
      // The switch, in either case, between spaces, after a quoted path.
      {L"Orlavine.exe /s", true},
      {L"Orlavine.exe /S", true},
      {L"Orlavine.exe /S ", true},
      {L"Orlavine.exe    /s   ", true},
      {L"\"C:\\dir with space\\Orlavine.exe\" /s", true},
      {L"\"C:\\dir with space\\Orlavine.exe\"/s", true},
      {L"\"C:\\dir with space\\Orlavine.exe\"/S", true},
      // Near misses: a tab, more words, another letter or sign, one bit
      // away from '/' or 's', the switch inside the quoted path.
      {L"Orlavine.exe\t/s", false},
      {L"Orlavine.exe /s\t", false},
      {L"Orlavine.exe /s now", false},
      {L"Orlavine.exe /silent", false},
      {L"Orlavine.exe -s", false},
      {L"Orlavine.exe s", false},
      {L"Orlavine.exe /r", false},
      {L"Orlavine.exe .s", false},
      {L"Orlavine.exe \u000fs", false},
      {L"\"Orlavine.exe /s\"", false},
  };
  return cases;
}

// The cases that are silent, or not, and taken by the odd-folder run, or
// not.
inline std::vector<CommandLineCase> CommandLineCases(bool silent, bool oddFolder) {
  std::vector<CommandLineCase> chosen;
  for (const CommandLineCase& c : CommandLineCases())
    if (c.silent == silent && c.oddFolder == oddFolder) chosen.push_back(c);
  return chosen;
}
