/*
 * Finds and parses the version block of an ELF file through a caller's read function, so the same
 * walk serves an image in memory and an open file. FindSection takes the class and byte order from
 * the identification bytes, reads the header, and takes a count or string-table index that the
 * header cannot hold from section 0. It then walks the section headers, comparing each name with
 * kSectionName, and reads the bytes of the first match. ParseBlock splits those bytes into path
 * and value pairs. Every offset and size is checked against the file size before a read.
 */
#include "platform/verblock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/seam.h"

namespace plat::verblock {
namespace {

// Reads fields of the ELF headers in the file's byte order.
struct Reader {
  bool big = false;
  // Joins width bytes starting at at, most significant first when big: bytes 01 02 give 0x0102
  // big-endian and 0x0201 little-endian. b must hold at + width bytes.
  uint64_t Get(const std::string& b, size_t at, size_t width) const {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      const uint64_t byte = static_cast<unsigned char>(b[at + i]);
      v |= big ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
    }
    return v;
  }
};

// Where the fields sit in the two ELF classes.
struct Layout {
  size_t header_size;
  size_t shoff_at, shoff_width, shentsize_at, shnum_at, shstrndx_at;
  size_t section_size;  // the smallest section header
  size_t offset_at, size_at, link_at, word;
};
constexpr Layout kElf32 = {52, 32, 4, 46, 48, 50, 40, 16, 20, 24, 4};
constexpr Layout kElf64 = {64, 40, 8, 58, 60, 62, 64, 24, 32, 40, 8};

constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShnXindex = 0xFFFF;

// Testing n against size - offset only after offset <= size keeps offset + n from wrapping.
bool InFile(uint64_t offset, uint64_t n, uint64_t size) { return offset <= size && n <= size - offset; }

// Only ASCII letters are folded; every other byte must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool FindSection(const ReadAt& read, uint64_t size, std::string& section) {
  section.clear();
  std::string head;
  if (size < 52 || !read(0, 6, head) || head.compare(0, 4, "\x7F" "ELF") != 0) return false;
  if ((head[4] != 1 && head[4] != 2) || (head[5] != 1 && head[5] != 2)) return false;
  const Layout& l = head[4] == 1 ? kElf32 : kElf64;
  Reader r{head[5] == 2};
  // Read again at full size now that the class is known: the 64-bit header needs 64 bytes, more
  // than the 52 checked above.
  if (!InFile(0, l.header_size, size) || !read(0, l.header_size, head)) return false;
  const uint64_t shoff = r.Get(head, l.shoff_at, l.shoff_width);
  const uint64_t entsize = r.Get(head, l.shentsize_at, 2);
  uint64_t count = r.Get(head, l.shnum_at, 2);
  uint64_t strndx = r.Get(head, l.shstrndx_at, 2);
  // A section table at offset 0 means there is none; entries smaller than section_size would not
  // hold the fields read.
  if (shoff == 0 || entsize < l.section_size) return false;

  auto header = [&](uint64_t index, std::string& out) {
    const uint64_t at = shoff + index * entsize;  // index < 65536, entsize < 65536: no overflow
    return at >= shoff && InFile(at, l.section_size, size) && read(at, l.section_size, out);
  };
  // Numbers too large for the ELF header live in section 0.
  if (count == 0 || strndx == kShnXindex) {
    std::string first;
    if (!header(0, first)) return false;
    // If section 0 also holds 0, the check below rejects the file.
    if (count == 0) count = r.Get(first, l.size_at, l.word);
    if (strndx == kShnXindex) strndx = r.Get(first, l.link_at, 4);
  }
  // strndx must name a header that exists, and the count cap bounds the walk.
  if (count == 0 || count > kMaxSections || strndx >= count) return false;

  std::string strtab;
  if (!header(strndx, strtab)) return false;
  const uint64_t names_at = r.Get(strtab, l.offset_at, l.word);
  const uint64_t names_size = r.Get(strtab, l.size_at, l.word);
  if (!InFile(names_at, names_size, size)) return false;

  const size_t want = kSectionName.size() + 1;  // the name and its NUL
  // Section 0 is the null entry, so the walk starts at 1.
  for (uint64_t i = 1; i < count; ++i) {
    std::string sh;
    if (!header(i, sh)) return false;
    const uint64_t name = r.Get(sh, 0, 4);
    // A name offset that leaves fewer than want bytes in the string table cannot match. Comparing
    // the NUL as well keeps ".fw_versionX" from matching.
    if (name >= names_size || names_size - name < want) continue;
    std::string text;
    if (!read(names_at + name, want, text) || std::memcmp(text.data(), kSectionName.data(), kSectionName.size()) != 0 ||
        text[kSectionName.size()] != '\0')
      continue;
    // The first section with the name decides: one with no bytes in the file, or with a bad size,
    // answers false without looking further.
    if (r.Get(sh, 4, 4) == kShtNobits) return false;
    const uint64_t at = r.Get(sh, l.offset_at, l.word);
    const uint64_t n = r.Get(sh, l.size_at, l.word);
    if (n == 0 || n > kMaxBlockBytes || !InFile(at, n, size)) return false;
    return read(at, static_cast<size_t>(n), section);
  }
  return false;
}

bool ParseBlock(std::string_view section, Entries& entries) {
  entries.clear();
  // A section holding only the magic line gives true with no entries.
  if (section.substr(0, kMagic.size()) != kMagic) return false;
  std::string_view rest = section.substr(kMagic.size());
  rest = rest.substr(0, rest.find('\0'));
  // Entries are built apart and moved in only on success, so any failure leaves entries empty. A
  // 257th line fails the whole block.
  Entries found;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;  // cut off
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    const size_t eq = line.find('=');
    if (line.empty() || line[0] != '\\' || eq == std::string_view::npos || found.size() >= kMaxEntries) return false;
    // The value starts after the first "=", so it may itself hold "="; duplicate paths are kept in
    // order.
    found.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  entries = std::move(found);
  return true;
}

bool ReadBlockFromImage(std::string_view image, Entries& entries) {
  entries.clear();
  auto read = [&](uint64_t offset, size_t n, std::string& out) {
    if (!InFile(offset, n, image.size())) return false;
    out.assign(image.data() + offset, n);
    return true;
  };
  std::string section;
  return FindSection(read, image.size(), section) && ParseBlock(section, entries);
}

bool ReadBlockFromFile(const std::string& path, Entries& entries) {
  entries.clear();
  // Non-blocking, so a FIFO given as a program does not hang the open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = false;
  if (plat::seam::Fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    auto read = [&](uint64_t offset, size_t n, std::string& out) {
      out.assign(n, '\0');
      size_t done = 0;
      while (done < n) {
        // Short reads are continued; an end of file (a file that shrank) or an error, EINTR
        // included, answers false.
        const ssize_t got = pread(fd, out.data() + done, n - done, static_cast<off_t>(offset + done));
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
      }
      return true;
    };
    std::string section;
    ok = FindSection(read, static_cast<uint64_t>(st.st_size), section) && ParseBlock(section, entries);
  }
  close(fd);
  return ok;
}

std::string Value(const Entries& entries, std::string_view path) {
  // Answers the first match when a path repeats.
  for (const Entry& e : entries)
    if (EqualNoCase(e.first, path)) return e.second;
  return std::string();
}

}  // namespace plat::verblock
