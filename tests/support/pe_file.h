// Reading a Windows executable's headers and import table from its bytes,
// without loading it.  The tests of the built file read it so, and so does
// the injector, to find the entry point and the import table's slots of
// the program it runs.

#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <map>
#include <string>
#include <vector>

class PeFile {
 public:
  explicit PeFile(const std::wstring& path);
  bool valid() const { return nt_ != nullptr; }
  size_t size() const { return bytes_.size(); }
  const IMAGE_FILE_HEADER& file() const { return nt_->FileHeader; }
  const IMAGE_OPTIONAL_HEADER32& optional() const { return nt_->OptionalHeader; }
  const IMAGE_DATA_DIRECTORY& directory(int index) const {
    return nt_->OptionalHeader.DataDirectory[index];
  }

  // One function taken from a DLL, and where the loader writes its address.
  struct ImportSlot {
    std::string dll;       // as named in the file
    std::string function;  // "#N" for one taken by ordinal
    DWORD slot;            // the import address table entry, relative to the image
  };
  std::vector<ImportSlot> ImportSlots() const;
  // Each imported DLL with the functions taken from it, in the file's order.
  std::map<std::string, std::vector<std::string>> Imports() const;
  const std::vector<char>& bytes() const { return bytes_; }

 private:
  const char* At(DWORD rva) const;  // null when RVA lies in no section

  std::vector<char> bytes_;
  const IMAGE_NT_HEADERS32* nt_ = nullptr;
};
