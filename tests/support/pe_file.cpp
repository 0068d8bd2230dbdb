// See pe_file.h.

#include "pe_file.h"

#include <cstring>

PeFile::PeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size) && size.QuadPart < (1 << 24)) {
    bytes_.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!ReadFile(file, bytes_.data(), static_cast<DWORD>(bytes_.size()), &got,
                  nullptr) || got != bytes_.size())
      bytes_.clear();
  }
  CloseHandle(file);
  if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return;
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes_.data());
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
      dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32) > bytes_.size())
    return;
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes_.data() +
                                                          dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return;
  nt_ = nt;
}

const char* PeFile::At(DWORD rva) const {
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt_);
  for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i, ++section) {
    DWORD start = section->VirtualAddress;
    if (rva >= start && rva < start + section->SizeOfRawData) {
      size_t offset = section->PointerToRawData + (rva - start);
      return offset < bytes_.size() ? bytes_.data() + offset : nullptr;
    }
  }
  return nullptr;
}

std::vector<PeFile::ImportSlot> PeFile::ImportSlots() const {
  std::vector<ImportSlot> slots;
  const IMAGE_DATA_DIRECTORY& table = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(At(table.VirtualAddress));
  for (; entry && entry->Name; ++entry) {
    const char* dll = At(entry->Name);
    if (!dll) break;
    DWORD names = entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk;
    auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA32*>(At(names));
    for (DWORD slot = entry->FirstThunk; thunk && thunk->u1.AddressOfData;
         ++thunk, slot += sizeof(IMAGE_THUNK_DATA32)) {
      std::string function;
      if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal)) {
        function = "#" + std::to_string(IMAGE_ORDINAL32(thunk->u1.Ordinal));
      } else if (auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                     At(thunk->u1.AddressOfData))) {
        function = reinterpret_cast<const char*>(byName->Name);
      }
      slots.push_back({dll, function, slot});
    }
  }
  return slots;
}

std::map<std::string, std::vector<std::string>> PeFile::Imports() const {
  std::map<std::string, std::vector<std::string>> imports;
  for (const ImportSlot& slot : ImportSlots()) imports[slot.dll].push_back(slot.function);
  return imports;
}
