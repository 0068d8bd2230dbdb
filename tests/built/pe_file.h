// Reading a Windows executable's headers and import table from its bytes,
// without loading it.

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
  std::vector<std::string> SectionNames() const;
  // Each imported DLL, as named in the file, with the functions taken
  // from it by name ("#N" for one taken by ordinal).
  std::map<std::string, std::vector<std::string>> Imports() const;
  const std::vector<char>& bytes() const { return bytes_; }

 private:
  const char* At(DWORD rva) const;  // null when RVA lies in no section

  std::vector<char> bytes_;
  const IMAGE_NT_HEADERS32* nt_ = nullptr;
};
