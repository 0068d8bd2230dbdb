// The built Orlavine.exe as Windows reads it: its version record, its
// resources, its icon and its header.

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "files.h"
#include "pe_file.h"
#include "printable.h"

namespace {

std::vector<BYTE> VersionInfo() {
  std::wstring path = OrlavinePath();
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<BYTE> data(size);
  if (!size || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
    data.clear();
  return data;
}

// One node of a version record: a key, a value, and the nodes under it.
struct Node {
  std::wstring key;
  std::wstring text;  // the value, for a text node
  std::vector<Node> children;
};

// Reads the node at BLOCK, which is 32-bit aligned.
Node ReadNode(const BYTE* block) {
  auto word = [&](size_t at) { return *reinterpret_cast<const WORD*>(block + at); };
  auto align = [](size_t at) { return (at + 3) & ~size_t{3}; };
  WORD length = word(0), valueLength = word(2), type = word(4);
  Node node;
  size_t at = 6;
  for (; word(at); at += 2) node.key += static_cast<wchar_t>(word(at));
  at = align(at + 2);
  if (type == 1) {
    for (size_t i = 0; i < valueLength && word(at + 2 * i); ++i)
      node.text += static_cast<wchar_t>(word(at + 2 * i));
    at += 2 * size_t{valueLength};
  } else {
    at += valueLength;
  }
  for (at = align(at); at < length; at = align(at + word(at)))
    node.children.push_back(ReadNode(block + at));
  return node;
}

}  // namespace

TEST(VersionRecord, FixedPartSaysVersionZeroZeroZeroFourOfA32BitApplication) {
  std::vector<BYTE> info = VersionInfo();
  ASSERT_FALSE(info.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\",
                             reinterpret_cast<void**>(&fixed), &size));
  ASSERT_EQ(size, sizeof *fixed);
  const std::tuple<const char*, DWORD, DWORD> fields[] = {
      {"signature", fixed->dwSignature, 0xFEEF04BD},
      {"file version, high", fixed->dwFileVersionMS, 0},
      {"file version, low", fixed->dwFileVersionLS, 4},
      {"product version, high", fixed->dwProductVersionMS, 0},
      {"product version, low", fixed->dwProductVersionLS, 4},
      {"flags mask", fixed->dwFileFlagsMask, 0},
      {"flags", fixed->dwFileFlags, 0},
      {"operating system", fixed->dwFileOS, 4},
      {"file type", fixed->dwFileType, 1},
      {"file subtype", fixed->dwFileSubtype, 0},
      {"file date, high", fixed->dwFileDateMS, 0},
      {"file date, low", fixed->dwFileDateLS, 0},
  };
  for (const auto& [name, actual, expected] : fields)
    EXPECT_EQ(actual, expected) << name;
}

TEST(VersionRecord, TranslationIsFrenchOfFranceInUnicodeAlone) {
  std::vector<BYTE> info = VersionInfo();
  ASSERT_FALSE(info.empty());
  WORD* pair = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&pair), &size));
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(pair[0], 0x040C);
  EXPECT_EQ(pair[1], 0x04B0);
}

TEST(VersionRecord, StringTableHoldsTheNineStringsInTheirOrder) {
  std::vector<BYTE> info = VersionInfo();
  ASSERT_FALSE(info.empty());
  // Null where the value is the project's own choice: any plain text.
  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"Comments", nullptr},
      {L"CompanyName", nullptr},
      {L"FileDescription", L"Quickly frees some unused RAM"},
      {L"LegalCopyright", nullptr},
      {L"ProductName", L"Orlavine"},
      {L"FileVersion", L"0.00.0004"},
      {L"ProductVersion", L"0.00.0004"},
      {L"InternalName", L"Orlavine"},
      {L"OriginalFilename", L"Orlavine.exe"},
  };

  Node root = ReadNode(info.data());
  EXPECT_EQ(root.key, L"VS_VERSION_INFO");
  std::vector<std::wstring> blocks;
  const Node* table = nullptr;
  for (const Node& block : root.children) {
    blocks.push_back(block.key);
    if (block.key == L"StringFileInfo") {
      ASSERT_EQ(block.children.size(), 1u) << "one string table only";
      table = &block.children[0];
    }
  }
  EXPECT_EQ(blocks, (std::vector<std::wstring>{L"StringFileInfo", L"VarFileInfo"}));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->key, L"040C04B0");
  ASSERT_EQ(table->children.size(), std::size(strings));

  for (size_t i = 0; i < std::size(strings); ++i) {
    const auto& [key, value] = strings[i];
    SCOPED_TRACE(Printable(key));
    EXPECT_EQ(table->children[i].key, key);
    wchar_t* found = nullptr;
    UINT length = 0;
    std::wstring query = std::wstring(L"\\StringFileInfo\\040C04B0\\") + key;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(),
                               reinterpret_cast<void**>(&found), &length));
    std::wstring text(found);
    EXPECT_EQ(text, table->children[i].text);
    if (value) {
      EXPECT_EQ(text, value);
    } else {
      EXPECT_GE(text.size(), 8u);
      for (wchar_t c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7f);
    }
  }
}

namespace {

// The resource types by number, in their wide forms.
const LPCWSTR kIcon = MAKEINTRESOURCEW(3);
const LPCWSTR kGroupIcon = MAKEINTRESOURCEW(14);
const LPCWSTR kVersion = MAKEINTRESOURCEW(16);

using Resource = std::tuple<ULONG_PTR, ULONG_PTR, WORD>;  // type, name, language

struct Listing {
  std::set<Resource> resources;
  std::set<ULONG_PTR> namedByText;  // types with a name that is not a number
};

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language,
                          LONG_PTR param) {
  reinterpret_cast<Listing*>(param)->resources.insert(
      {reinterpret_cast<ULONG_PTR>(type), reinterpret_cast<ULONG_PTR>(name),
       language});
  return TRUE;
}

BOOL CALLBACK AddName(HMODULE module, LPCWSTR type, LPWSTR name,
                      LONG_PTR param) {
  if (!IS_INTRESOURCE(name)) {
    reinterpret_cast<Listing*>(param)->namedByText.insert(
        reinterpret_cast<ULONG_PTR>(type));
    return TRUE;
  }
  EnumResourceLanguagesW(module, type, name, AddLanguage, param);
  return TRUE;
}

BOOL CALLBACK AddType(HMODULE module, LPWSTR type, LONG_PTR param) {
  if (!IS_INTRESOURCE(type)) {
    reinterpret_cast<Listing*>(param)->namedByText.insert(~ULONG_PTR{0});
    return TRUE;
  }
  EnumResourceNamesW(module, type, AddName, param);
  return TRUE;
}

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(OrlavinePath().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
struct Group {
  WORD reserved, type, count;
  GroupEntry entries[1];
};
#pragma pack(pop)

const BYTE* Load(HMODULE module, LPCWSTR type, WORD language, DWORD* size) {
  HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(1), language);
  if (!found) return nullptr;
  *size = SizeofResource(module, found);
  return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
}

}  // namespace

TEST_F(Resources, AreTheIconImageItsGroupAndTheVersionRecordAlone) {
  Listing listing;
  EnumResourceTypesW(module_, AddType, reinterpret_cast<LONG_PTR>(&listing));
  const WORD neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  const std::set<Resource> expected = {
      {reinterpret_cast<ULONG_PTR>(kIcon), 1, neutral},
      {reinterpret_cast<ULONG_PTR>(kGroupIcon), 1, neutral},
      {reinterpret_cast<ULONG_PTR>(kVersion), 1, 0x040C},
  };
  EXPECT_EQ(listing.resources, expected);
  EXPECT_TRUE(listing.namedByText.empty()) << "a resource named by text";
}

TEST_F(Resources, IconGroupHoldsOneSixteenPixelImageOfEightBits) {
  DWORD size = 0;
  auto* group = reinterpret_cast<const Group*>(
      Load(module_, kGroupIcon, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), &size));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(size, 6u + sizeof(GroupEntry));
  const std::tuple<const char*, unsigned, unsigned> fields[] = {
      {"type", group->type, 1},
      {"count", group->count, 1},
      {"width", group->entries[0].width, 16},
      {"height", group->entries[0].height, 16},
      {"bits per pixel", group->entries[0].bitCount, 8},
      {"bytes", group->entries[0].bytes, 1384},
      {"image id", group->entries[0].id, 1},
  };
  for (const auto& [name, actual, expected] : fields)
    EXPECT_EQ(actual, expected) << name;
}

TEST_F(Resources, IconImageIsTheCommittedIconAndWindowsCanMakeAnIconOfIt) {
  DWORD size = 0;
  const BYTE* image =
      Load(module_, kIcon, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), &size);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(size, 1384u);
  auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image);
  const std::tuple<const char*, long, long> fields[] = {
      {"header size", header->biSize, 40},
      {"width", header->biWidth, 16},
      {"height, image and mask", header->biHeight, 32},
      {"planes", header->biPlanes, 1},
      {"bits per pixel", header->biBitCount, 8},
      {"compression", header->biCompression, BI_RGB},
      {"palette entries (0: all 256)", header->biClrUsed, 0},
  };
  for (const auto& [name, actual, expected] : fields)
    EXPECT_EQ(actual, expected) << name;

  HANDLE file = CreateFileW(TestFile(ICON_FILE).c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::vector<BYTE> ico(22 + 1384 + 1);
  DWORD got = 0;
  ReadFile(file, ico.data(), static_cast<DWORD>(ico.size()), &got, nullptr);
  CloseHandle(file);
  ASSERT_EQ(got, 22u + 1384u);
  EXPECT_TRUE(std::equal(image, image + size, ico.begin() + 22))
      << "the embedded image is not resources/broom.ico's";

  HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(image), size, TRUE,
                                        0x00030000, 16, 16, LR_DEFAULTCOLOR);
  ASSERT_NE(icon, nullptr);
  ICONINFO parts = {};
  ASSERT_TRUE(GetIconInfo(icon, &parts));
  BITMAP colour = {};
  GetObjectW(parts.hbmColor, sizeof colour, &colour);
  EXPECT_EQ(colour.bmWidth, 16);
  EXPECT_EQ(colour.bmHeight, 16);
  DeleteObject(parts.hbmColor);
  DeleteObject(parts.hbmMask);
  DestroyIcon(icon);
}

TEST(Header, MarksA32BitX86ProgramForTheGraphicalSubsystemWithoutExports) {
  PeFile exe(OrlavinePath());
  ASSERT_TRUE(exe.valid());
  const std::tuple<const char*, unsigned, unsigned> fields[] = {
      {"machine", exe.file().Machine, IMAGE_FILE_MACHINE_I386},
      {"optional header", exe.optional().Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC},
      {"subsystem", exe.optional().Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI},
      {"executable", exe.file().Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE,
       IMAGE_FILE_EXECUTABLE_IMAGE},
      {"DLL", exe.file().Characteristics & IMAGE_FILE_DLL, 0},
      {"export table", exe.directory(IMAGE_DIRECTORY_ENTRY_EXPORT).Size, 0},
  };
  for (const auto& [name, actual, expected] : fields)
    EXPECT_EQ(actual, expected) << name;
}
