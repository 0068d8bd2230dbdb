// The program's imports, listed once, with what the test frame must know of
// each: which DLL's import table names it, how many arguments its stdcall
// form takes and which of them are texts, the values it can be made to
// fail with, and whether it shows a window.  The injector hooks the calls
// by this list and records their texts by it, the scripted platform of the
// unit tests records them the same way, the footprint test holds the
// import tables of the program and of the empty yardstick to it, the fault
// table fails each of its values in turn, the real program's tests expect
// a window where one was called for, and the benchmark's breakdown names
// its rows from it.
//
// Adding an import to the program means three places: the program (its
// member in app/platform.h, and the code that calls it), this list, and
// the tests of what the new call is for (its step in the tables of
// runs.cpp among them).  A call of the silent run goes into the floor
// yardstick too (tests/bench/floor.cpp), which Yardsticks/Floor asks for.

#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct Import {
  const char* name;
  // The DLL as the import table spells it.  A function that the program
  // finds for itself with GetProcAddress is in no import table.
  const char* dll;
  bool inImportTable;
  // One letter per argument, in order: 'v' a value, 'w' a wide text, 'a' a
  // narrow text (or, below 0x10000, an ordinal, as GetProcAddress takes).
  const char* arguments;
  std::vector<uint32_t> failures;  // empty: it has no failure to give
  // A call that Windows answers puts up a window, which stays until a user
  // closes it.
  bool showsWindow = false;

  size_t ArgumentCount() const { return std::strlen(arguments); }
};

inline const std::vector<Import>& Imports() {
  static const std::vector<Import> list = {
      {"SetDefaultDllDirectories", "KERNEL32.dll", true, "v", {0}},
      {"CreateToolhelp32Snapshot", "KERNEL32.dll", true, "vv", {0xFFFFFFFF}},
      {"Process32First", "KERNEL32.dll", true, "vv", {0, 2, 0xFFFFFFFF}},
      {"Process32Next", "KERNEL32.dll", true, "vv", {0, 2, 0xFFFFFFFF}},
      {"OpenProcess", "KERNEL32.dll", true, "vvv", {0}},
      {"SetProcessWorkingSetSize", "KERNEL32.dll", true, "vvv", {0}},
      {"CloseHandle", "KERNEL32.dll", true, "v", {0}},
      {"GetCommandLineW", "KERNEL32.dll", true, "", {}},
      {"LoadLibraryExW", "KERNEL32.dll", true, "wvv", {0}},
      {"GetProcAddress", "KERNEL32.dll", true, "va", {0}},
      {"MessageBoxW", "USER32.dll", false, "vwwv", {0}, true},
      {"ExitProcess", "KERNEL32.dll", true, "v", {}},
  };
  return list;
}

// The list's entry for NAME, or null when the program has no such import.
inline const Import* FindImport(const std::string& name) {
  for (const Import& known : Imports())
    if (name == known.name) return &known;
  return nullptr;
}

// The import table that the list describes: each DLL with the names it
// gives, in order.
using ImportTable = std::map<std::string, std::vector<std::string>>;
inline ImportTable ListedImportTable() {
  ImportTable table;
  for (const Import& function : Imports())
    if (function.inImportTable) table[function.dll].push_back(function.name);
  for (auto& [dll, names] : table) std::sort(names.begin(), names.end());
  return table;
}
