// Version blocks: the build puts one into the program and into each plug-in
// (fw_version_block in cmake/Fernwhistle.cmake), as an ELF section
// ".fw_version" holding "name=value" lines after a magic line. It is read from
// the file without loading it, so any file may be asked: every offset, size
// and count is checked, and a file that is not ELF, has no such section or is
// damaged simply has no block.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::verblock {

inline constexpr std::string_view kSectionName = ".fw_version";
inline constexpr std::string_view kMagic = "FWVERSIONINFO 1\n";
// Sizes beyond these are damage, not a block.
inline constexpr uint64_t kMaxBlockBytes = 64 * 1024;
inline constexpr size_t kMaxEntries = 256;
inline constexpr uint32_t kMaxSections = 65535;

// One value of a block: its path ("\StringFileInfo\040904E3\FileVersion")
// and its bytes.
using Entry = std::pair<std::string, std::string>;
using Entries = std::vector<Entry>;

// Reads n bytes at offset into out; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, size_t n, std::string& out)>;

// The raw bytes of the ".fw_version" section of an ELF image of size bytes
// (32 or 64 bits, either byte order); false when there is none or the image
// is damaged.
bool FindSection(const ReadAt& read, uint64_t size, std::string& section);
// The entries of a section's bytes: the magic line, then lines up to the
// first NUL, each a path beginning with "\" , "=" and a value. False (and no
// entries) on anything else.
bool ParseBlock(std::string_view section, Entries& entries);

// Both steps over an image in memory.
bool ReadBlockFromImage(std::string_view image, Entries& entries);
// Both steps over a regular file; a missing or unreadable file, a FIFO or a
// device has no block.
bool ReadBlockFromFile(const std::string& path, Entries& entries);

// The value of path in entries (paths compared without regard to ASCII
// case); empty when missing.
std::string Value(const Entries& entries, std::string_view path);

}  // namespace plat::verblock
