// Test-only compound-file writer: lays out a tree of storages and streams
// sequentially (big streams, mini-stream, mini FAT, directory, FAT, DIFAT) and
// says where each part landed, so tests can damage precise bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cfbtest {

// These are the compound-file special sector ids: end of chain, free sector, a sector that holds
// the FAT, and a sector that holds the DIFAT.
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;

// A storage uses only children and a stream uses only data. The root node is passed to Build as a
// storage whose name becomes the root entry's name.
struct Node {
  std::string name;  // UTF-8
  bool storage = false;
  std::string data;
  std::vector<Node> children;
};

inline Node Stream(std::string name, std::string data) { return Node{std::move(name), false, std::move(data), {}}; }
inline Node Storage(std::string name, std::vector<Node> children) {
  return Node{std::move(name), true, {}, std::move(children)};
}

// shift is the sector size as a power of two: 9 gives 512 bytes. major goes into the header, and
// only 4 makes the header record the directory's sector count.
struct Options {
  unsigned shift = 9;
  uint16_t major = 3;
  size_t min_fat_sectors = 0;  // pad the FAT (more than 109 sectors needs DIFAT sectors)
  // The root entry always gets 0 here. Every other stream's entry gets this value at byte 124.
  uint32_t size_high = 0;      // written into every stream size's upper half
};

// Values are written little-endian into bytes that already exist; the string is never grown.
inline void Put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
inline uint32_t Get32(const std::string& b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

// Decodes one-, two- and three-byte UTF-8 sequences, each into one UTF-16 unit. The result sets
// the directory names and their sort order.
inline std::u16string ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out += char16_t(c);
      i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      out += char16_t((c & 0x1F) << 6 | (s[i + 1] & 0x3F));
      i += 2;
    } else {
      out += char16_t((c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
      i += 3;
    }
  }
  return out;
}

// The header takes the first sector-sized block, so sector s starts at (s + 1) << shift. Sector 0
// therefore sits at 512 when shift is 9.
struct Built {
  std::string bytes;
  unsigned shift = 9;
  uint32_t dir_start = kEnd;
  uint32_t minifat_start = kEnd;
  std::vector<uint32_t> fat_sectors;
  std::vector<uint32_t> difat_sectors;
  std::map<std::string, uint32_t> dir_id;  // "storage/stream" path ("" for the root) to directory index
  std::map<std::string, uint32_t> start;   // stream path to its first sector (mini sector when small);
                                           // "" is the mini-stream's first sector

  size_t SectorOffset(uint32_t s) const { return (size_t{s} + 1) << shift; }
  // Each directory entry is 128 bytes. The entry's id from dir_id counts from the directory's
  // first sector, which is valid because Build allocates the directory as one consecutive run.
  size_t EntryOffset(const std::string& path) const { return SectorOffset(dir_start) + dir_id.at(path) * 128; }
  // A FAT sector holds sector size / 4 entries, which is 128 for 512 bytes. For s = 300 that is
  // FAT sector 2, byte 176.
  size_t FatOffset(uint32_t s) const {
    const size_t per = (size_t{1} << shift) / 4;
    return SectorOffset(fat_sectors.at(s / per)) + (s % per) * 4;
  }
  // Build allocates the mini FAT sectors one after another, so m * 4 from the first sector also
  // reaches entries past its end.
  size_t MiniFatOffset(uint32_t m) const { return SectorOffset(minifat_start) + size_t{m} * 4; }
  uint32_t Fat(uint32_t s) const { return Get32(bytes, FatOffset(s)); }
  void SetFat(uint32_t s, uint32_t v) { Put32(bytes, FatOffset(s), v); }
  void SetMiniFat(uint32_t m, uint32_t v) { Put32(bytes, MiniFatOffset(m), v); }
  void SetEntry32(const std::string& path, size_t field, uint32_t v) { Put32(bytes, EntryOffset(path) + field, v); }
};

namespace detail {

// One directory entry. Its index in the flat vector is its directory id, with the root at 0. kFree
// in left, right or child means there is no link.
struct Flat {
  const Node* node;
  std::string path;
  uint32_t left = kFree, right = kFree, child = kFree;
  uint32_t start = kEnd;
};

// Directory order: shorter names first, then by upper-cased UTF-16 units.
inline bool Less(const Node* a, const Node* b) {
  const std::u16string x = ToUtf16(a->name), y = ToUtf16(b->name);
  if (x.size() != y.size()) return x.size() < y.size();
  for (size_t i = 0; i < x.size(); ++i) {
    const char16_t p = x[i] >= u'a' && x[i] <= u'z' ? x[i] - 32 : x[i];
    const char16_t q = y[i] >= u'a' && y[i] <= u'z' ? y[i] - 32 : y[i];
    if (p != q) return p < q;
  }
  return false;
}

// Gives a storage's children ids and links them into a balanced tree;
// answers the tree's root id.
inline uint32_t Place(std::vector<Flat>& flat, const std::vector<uint32_t>& ids, size_t lo, size_t hi) {
  if (lo >= hi) return kFree;
  const size_t mid = (lo + hi) / 2;
  flat[ids[mid]].left = Place(flat, ids, lo, mid);
  flat[ids[mid]].right = Place(flat, ids, mid + 1, hi);
  return ids[mid];
}

// All children of one storage get consecutive ids, in sorted order, before the function descends
// into any child storage. A storage's child field points to the root of its balanced sibling tree.
inline void Flatten(std::vector<Flat>& flat, uint32_t self) {
  std::vector<const Node*> kids;
  for (const Node& c : flat[self].node->children) kids.push_back(&c);
  std::sort(kids.begin(), kids.end(), Less);
  std::vector<uint32_t> ids;
  for (const Node* k : kids) {
    ids.push_back(static_cast<uint32_t>(flat.size()));
    const std::string& base = flat[self].path;
    flat.push_back(Flat{k, base.empty() ? k->name : base + "/" + k->name});
  }
  flat[self].child = Place(flat, ids, 0, ids.size());
  for (uint32_t id : ids)
    if (flat[id].node->storage) Flatten(flat, id);
}

}  // namespace detail

// Builds the file. The body is laid out in this order: big streams, mini stream, mini FAT,
// directory, FAT sectors, DIFAT sectors. Each chain is contiguous, and its FAT entries are
// recorded in allocation order.
inline Built Build(const Node& root, const Options& o = {}) {
  using detail::Flat;
  const size_t ss = size_t{1} << o.shift;
  std::vector<Flat> flat{Flat{&root, ""}};
  detail::Flatten(flat, 0);

  // Sectors in order of allocation, each with its FAT entry.
  std::vector<uint32_t> fat;
  std::string body;
  // The function appends whole, zero-padded sectors, each linked to the next in the FAT, with kEnd
  // on the last. For example, 1000 bytes at 512 take two sectors with entries first + 1 and kEnd.
  // Empty data takes no sector and answers kEnd.
  auto alloc_chain = [&](const std::string& data) -> uint32_t {
    if (data.empty()) return kEnd;
    const uint32_t first = static_cast<uint32_t>(fat.size());
    const size_t n = (data.size() + ss - 1) / ss;
    for (size_t i = 0; i < n; ++i) fat.push_back(i + 1 < n ? first + i + 1 : kEnd);
    std::string padded = data;
    padded.resize(n * ss, '\0');
    body += padded;
    return first;
  };

  std::string ministream;
  std::vector<uint32_t> minifat;
  for (Flat& f : flat) {
    // Storages, the root and empty streams keep start = kEnd and take no space.
    if (f.node->storage || f.node == &root || f.node->data.empty()) continue;
    // The 4096 cutoff matches the value written at header byte 56. Smaller streams go into the
    // mini stream in 64-byte units with their own mini FAT chain.
    if (f.node->data.size() >= 4096) {
      f.start = alloc_chain(f.node->data);
    } else {
      f.start = static_cast<uint32_t>(minifat.size());
      const size_t n = (f.node->data.size() + 63) / 64;
      for (size_t i = 0; i < n; ++i) minifat.push_back(i + 1 < n ? f.start + i + 1 : kEnd);
      std::string padded = f.node->data;
      padded.resize(n * 64, '\0');
      ministream += padded;
    }
  }
  // The root entry's start and size describe the mini stream, which is itself stored as an
  // ordinary sector chain.
  flat[0].start = alloc_chain(ministream);
  std::string mf;
  for (uint32_t v : minifat) {
    mf.append(4, '\0');
    Put32(mf, mf.size() - 4, v);
  }
  if (!mf.empty()) {
    // Pads the mini FAT to a whole sector with kFree entries. For example, 3 entries take 12
    // bytes, leaving 500 bytes, or 125 free entries.
    const size_t pad = (ss - mf.size() % ss) % ss;
    for (size_t i = 0; i < pad / 4; ++i) {
      mf.append(4, '\0');
      Put32(mf, mf.size() - 4, kFree);
    }
  }
  Built out;
  out.shift = o.shift;
  out.minifat_start = alloc_chain(mf);

  // The directory is rounded up to whole sectors, four entries per 512 bytes. Entries past the
  // last node keep a zero name and type, and only their three links are set to kFree.
  std::string dir(((flat.size() * 128 + ss - 1) / ss) * ss, '\0');
  for (size_t i = 0; i < dir.size() / 128; ++i) {
    const size_t at = i * 128;
    Put32(dir, at + 68, kFree);
    Put32(dir, at + 72, kFree);
    Put32(dir, at + 76, kFree);
    if (i >= flat.size()) continue;
    const Flat& f = flat[i];
    const std::u16string name = ToUtf16(f.node->name);
    for (size_t k = 0; k < name.size() && k < 31; ++k) Put16(dir, at + 2 * k, name[k]);
    // The name length is counted in bytes and includes the terminating zero. The name is cut at 31
    // units, so the length is at most 64.
    Put16(dir, at + 64, static_cast<uint32_t>(2 * (std::min<size_t>(name.size(), 31) + 1)));
    // The type is 5 for the root, 1 for a storage and 2 for a stream. Byte 67 is the colour flag,
    // and every entry is black.
    dir[at + 66] = static_cast<char>(i == 0 ? 5 : f.node->storage ? 1 : 2);
    dir[at + 67] = 1;
    Put32(dir, at + 68, f.left);
    Put32(dir, at + 72, f.right);
    Put32(dir, at + 76, f.child);
    // Storages leave start and size at zero. Only the root and streams record a start sector and
    // size.
    if (i == 0 || !f.node->storage) {
      const size_t size = i == 0 ? ministream.size() : f.node->data.size();
      Put32(dir, at + 116, f.start);
      Put32(dir, at + 120, static_cast<uint32_t>(size));
      Put32(dir, at + 124, i == 0 ? 0 : o.size_high);
    }
    out.dir_id[f.path] = static_cast<uint32_t>(i);
    if (i == 0 || !f.node->storage) out.start[f.path] = f.start;
  }
  out.dir_start = alloc_chain(dir);

  // FAT and DIFAT sectors come last; find how many cover everything.
  const size_t per = ss / 4;
  // The FAT must also cover its own sectors and the DIFAT sectors. The header lists 109 FAT
  // sectors, and each DIFAT sector lists per - 1 more plus a link. For per = 128 and nfat = 110,
  // ndif = (1 + 126) / 127 = 1. nfat grows until the entries fit.
  size_t nfat = std::max<size_t>(1, o.min_fat_sectors), ndif = 0;
  for (;;) {
    ndif = nfat > 109 ? (nfat - 109 + per - 2) / (per - 1) : 0;
    if (nfat * per >= fat.size() + nfat + ndif) break;
    ++nfat;
  }
  for (size_t i = 0; i < nfat; ++i) {
    out.fat_sectors.push_back(static_cast<uint32_t>(fat.size()));
    fat.push_back(kFatSect);
  }
  for (size_t i = 0; i < ndif; ++i) {
    out.difat_sectors.push_back(static_cast<uint32_t>(fat.size()));
    fat.push_back(kDifSect);
  }
  // Unused entries in the last FAT sector are marked free.
  fat.resize(nfat * per, kFree);
  for (size_t i = 0; i < nfat * per; ++i) {
    body.append(4, '\0');
    Put32(body, body.size() - 4, fat[i]);
  }
  for (size_t d = 0; d < ndif; ++d) {
    std::string sec(ss, '\0');
    for (size_t k = 0; k < per - 1; ++k) {
      // FAT sector ids past the first 109 continue here at per - 1 per DIFAT sector. Slots past
      // nfat are free.
      const size_t idx = 109 + d * (per - 1) + k;
      Put32(sec, 4 * k, idx < nfat ? out.fat_sectors[idx] : kFree);
    }
    // The last 4 bytes link to the next DIFAT sector, or kEnd on the last.
    Put32(sec, ss - 4, d + 1 < ndif ? out.difat_sectors[d + 1] : kEnd);
    body += sec;
  }

  // The header fills a whole sector. The fields are the signature, minor version 0x3E, major
  // version, byte order 0xFFFE, the sector shift and mini sector shift 6 (64 bytes). Then come the
  // counts and first sectors of the directory, the mini FAT and the DIFAT, then the first 109 FAT
  // sector ids.
  std::string h(ss, '\0');
  const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (int i = 0; i < 8; ++i) h[i] = static_cast<char>(sig[i]);
  Put16(h, 24, 0x3E);
  Put16(h, 26, o.major);
  Put16(h, 28, 0xFFFE);
  Put16(h, 30, o.shift);
  Put16(h, 32, 6);
  Put32(h, 40, o.major == 4 ? static_cast<uint32_t>(dir.size() / ss) : 0);
  Put32(h, 44, static_cast<uint32_t>(nfat));
  Put32(h, 48, out.dir_start);
  Put32(h, 56, 4096);
  Put32(h, 60, out.minifat_start);
  Put32(h, 64, static_cast<uint32_t>(mf.size() / ss));
  Put32(h, 68, ndif ? out.difat_sectors[0] : kEnd);
  Put32(h, 72, static_cast<uint32_t>(ndif));
  for (size_t i = 0; i < 109; ++i) Put32(h, 76 + 4 * i, i < nfat ? out.fat_sectors[i] : kFree);
  out.bytes = h + body;
  return out;
}

}  // namespace cfbtest
