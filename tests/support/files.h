// Where the files that the tests run and read are, as Windows paths.
//
// The build hands their Unix paths over in test_files.h.  Under Wine they
// are mapped the way Wine itself maps file names; on Windows, where the
// build's files are gathered into one folder, each is found beside the
// test program.

#pragma once

#include <string>

#include "test_files.h"

// The Windows path of a file given as its Unix path in UTF-8: under Wine,
// Wine's own mapping; elsewhere the same text in UTF-16 with backslashes.
std::wstring WindowsPath(const char* builtPath);
// The path that the environment variable NAME holds, as a Windows path;
// empty when it is not set.
std::wstring PathFromEnvironment(const char* name);
// A file that the tests run or read: the one of that name in the folder
// that ORLAVINE_FILES names, when it is set; else the one beside the test
// program when there is one; else where the build wrote it.
std::wstring TestFile(const char* builtPath);
std::wstring OrlavinePath();
