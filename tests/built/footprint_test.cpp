// What the built Orlavine.exe carries beyond its code: its imports, its
// exploit mitigations and its size.

#include <gtest/gtest.h>

#include <algorithm>

#include "files.h"
#include "imports.h"
#include "pe_file.h"

namespace {

class Footprint : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(exe_.valid()); }
  PeFile exe_{OrlavinePath()};
};

// The import table of FILE, each DLL's names in order.
ImportTable ImportTableOf(const PeFile& file) {
  ImportTable imports = file.Imports();
  for (auto& [dll, names] : imports) std::sort(names.begin(), names.end());
  return imports;
}

}  // namespace

TEST_F(Footprint, ImportsFromKernel32AloneTheCallsTheRunNeeds) {
  ImportTable imports = ImportTableOf(exe_);
  EXPECT_EQ(imports, ListedImportTable());
  // user32 is loaded only for the notice, and nothing else is imported.
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports.begin()->first, "KERNEL32.dll");
}

TEST(Yardstick, EmptyImportsWhatTheProgramImports) {
  // The benchmark's empty program stands for the program's start-up, its
  // import table included.
  PeFile empty(TestFile(EMPTY_EXE));
  ASSERT_TRUE(empty.valid());
  EXPECT_EQ(ImportTableOf(empty), ListedImportTable());
}

TEST_F(Footprint, HasNoThreadLocalStorageDelayedImportsOrExports) {
  const std::pair<const char*, int> directories[] = {
      {"exports", IMAGE_DIRECTORY_ENTRY_EXPORT},
      {"thread-local storage and its callbacks", IMAGE_DIRECTORY_ENTRY_TLS},
      {"delayed imports", IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT},
      {"bound imports", IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT},
      {".NET header", IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR},
  };
  for (const auto& [name, index] : directories)
    EXPECT_EQ(exe_.directory(index).Size, 0u) << name;
}

TEST_F(Footprint, KeepsAddressRandomisationWithItsRelocationsDepAndNoSeh) {
  WORD flags = exe_.optional().DllCharacteristics;
  EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) << "no ASLR";
  EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) << "no DEP";
  // It installs no exception handler, and says so, since a 32-bit image
  // with neither a SafeSEH table nor this flag lets any handler be used.
  EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NO_SEH) << "no NO_SEH";
  EXPECT_EQ(exe_.directory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG).Size, 0u)
      << "a load configuration (and with it a SafeSEH table) nothing needs";
  EXPECT_FALSE(exe_.file().Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
  EXPECT_GT(exe_.directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).Size, 0u)
      << "relocations stripped: Windows could not move the image";
}

TEST_F(Footprint, IsAtMostSixKibibytesWithItsResources) {
  EXPECT_LE(exe_.size(), static_cast<size_t>(SIZE_BOUND))
      << "growing past 6 KiB should be a decision: raise the bound with it";
}

TEST_F(Footprint, NamesNoBuildTimePathOrToolchain) {
  const std::string bytes(exe_.bytes().begin(), exe_.bytes().end());
  EXPECT_EQ(exe_.file().TimeDateStamp, 0u);
  std::string lower(bytes);
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"gcc", "mingw", "gnu", "/usr/", "z:\\", BUILD_DIR})
    EXPECT_EQ(lower.find(word), std::string::npos) << word;
}
