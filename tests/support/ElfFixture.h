// Small ELF images for the version-block tests: a file header, a null
// section, a ".text" section, named extra sections and the section-name
// table, in either class and byte order. Each field of the headers can be
// changed afterwards to make a damaged image.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fwtest {

struct ElfImage {
  std::string bytes;
  bool is64 = true;
  bool big = false;
  uint64_t shoff = 0;       // where the section headers start
  size_t entsize = 0;       // size of one section header
  size_t block_header = 0;  // index of the first extra section's header

  // Writes a number of width bytes at offset in the image's byte order.
  void Put(size_t offset, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) {
      const size_t shift = 8 * (big ? width - 1 - i : i);
      bytes[offset + i] = static_cast<char>((v >> shift) & 0xFF);
    }
  }
  uint64_t Get(size_t offset, size_t width) const {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      const size_t shift = 8 * (big ? width - 1 - i : i);
      v |= uint64_t{static_cast<unsigned char>(bytes[offset + i])} << shift;
    }
    return v;
  }
  // Offsets of fields of the ELF header and of a section header.
  size_t ShnumAt() const { return is64 ? 60 : 48; }
  size_t ShstrndxAt() const { return is64 ? 62 : 50; }
  size_t ShoffAt() const { return is64 ? 40 : 32; }
  size_t Header(size_t index) const { return static_cast<size_t>(shoff) + index * entsize; }
  size_t TypeAt(size_t index) const { return Header(index) + 4; }
  size_t OffsetAt(size_t index) const { return Header(index) + (is64 ? 24 : 16); }
  size_t SizeAt(size_t index) const { return Header(index) + (is64 ? 32 : 20); }
  size_t Word() const { return is64 ? 8 : 4; }
};

// sections: (name, contents) after ".text"; ".shstrtab" comes last.
inline ElfImage MakeElf(const std::vector<std::pair<std::string, std::string>>& sections, bool is64 = true,
                        bool big = false) {
  ElfImage img;
  img.is64 = is64;
  img.big = big;
  const size_t ehsize = is64 ? 64 : 52;
  img.entsize = is64 ? 64 : 40;
  std::vector<std::pair<std::string, std::string>> all = {{"", ""}, {".text", std::string(16, '\x90')}};
  all.insert(all.end(), sections.begin(), sections.end());
  std::string names(1, '\0');
  std::vector<size_t> name_at;
  for (const auto& s : all) {
    name_at.push_back(s.first.empty() ? 0 : names.size());
    if (!s.first.empty()) names += s.first + '\0';
  }
  name_at.push_back(names.size());
  names += std::string(".shstrtab") + '\0';
  all.emplace_back(".shstrtab", names);

  img.bytes.assign(ehsize, '\0');
  std::vector<std::pair<uint64_t, uint64_t>> where;  // offset, size of each section's data
  for (const auto& s : all) {
    where.emplace_back(img.bytes.size(), s.second.size());
    img.bytes += s.second;
  }
  while (img.bytes.size() % 8) img.bytes += '\0';
  img.shoff = img.bytes.size();
  img.bytes.append(all.size() * img.entsize, '\0');
  img.block_header = 2;

  img.bytes[0] = 0x7F;
  img.bytes[1] = 'E';
  img.bytes[2] = 'L';
  img.bytes[3] = 'F';
  img.bytes[4] = is64 ? 2 : 1;
  img.bytes[5] = big ? 2 : 1;
  img.bytes[6] = 1;
  img.Put(16, 3, 2);   // a shared object
  img.Put(18, 62, 2);  // x86-64
  img.Put(20, 1, 4);
  img.Put(img.ShoffAt(), img.shoff, img.Word());
  img.Put(is64 ? 52 : 40, ehsize, 2);
  img.Put(is64 ? 58 : 46, img.entsize, 2);
  img.Put(img.ShnumAt(), all.size(), 2);
  img.Put(img.ShstrndxAt(), all.size() - 1, 2);
  for (size_t i = 1; i < all.size(); ++i) {
    img.Put(img.Header(i), name_at[i], 4);
    img.Put(img.TypeAt(i), all[i].first == ".shstrtab" ? 3 : 1, 4);  // STRTAB or PROGBITS
    img.Put(img.OffsetAt(i), where[i].first, img.Word());
    img.Put(img.SizeAt(i), where[i].second, img.Word());
  }
  return img;
}

// A version block's section contents as the build writes them.
inline std::string VersionSection(const std::vector<std::pair<std::string, std::string>>& values,
                                  const std::string& translation = "040904E3") {
  std::string s = "FWVERSIONINFO 1\n";
  s += "\\VarFileInfo\\Translation=" + translation + "\n";
  for (const auto& [name, value] : values) s += "\\StringFileInfo\\" + translation + "\\" + name + "=" + value + "\n";
  return s + '\0';
}

}  // namespace fwtest
