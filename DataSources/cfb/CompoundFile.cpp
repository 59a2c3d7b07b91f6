// Compound-file layout: a 512-byte header, then sectors of 512 or 4096 bytes
// (sector n at byte (n + 1) * sector size). The FAT links the sectors of each
// chain; the FAT's own sectors are listed in the header (first 109) and in the
// DIFAT sector chain. The directory is a chain of 128-byte entries forming one
// binary tree of siblings per storage. Streams below 4096 bytes live in the
// mini-stream (the root entry's chain) in 64-byte mini sectors linked by the
// mini FAT.
#include "DataSources/cfb/CompoundFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "core/Fixedint.h"
#include "platform/cp1251.h"

namespace cfb {

namespace {

// The eight bytes every compound file starts with; a mismatch gives NotCompoundFile rather than
// Damaged, so a caller can treat the file as something else.
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderSize = 512;
// The header itself lists the first 109 FAT sector numbers, as 4-byte values from byte 76 (76 + 4
// * 109 = 512, the header's end); more come from the DIFAT chain.
constexpr size_t kHeaderDifat = 109;
constexpr size_t kEntrySize = 128;
// Sector values above kMaxRegSect are markers, not sectors: WalkChain and LoadFat reject them as
// out of range, and only kEndOfChain ends a walk.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
// Mini sectors are 1 << 6 = 64 bytes; Load requires the header's mini shift to equal this.
constexpr unsigned kMiniShift = 6;
constexpr uint64_t kMiniSize = 64;
constexpr uint64_t kMiniCutoff = 4096;

uint16_t Le16(const uint8_t* p) { return DecodeFixed16(p); }
uint32_t Le32(const uint8_t* p) { return DecodeFixed32(p); }
uint64_t Le64(const uint8_t* p) { return DecodeFixed64(p); }

// Rounds up, e.g. CeilDiv(4097, 4096) = 2 and CeilDiv(0, b) = 0.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Directory entry fields.
struct RawEntry {
  // Points at one 128-byte entry in LoadDirectory's buffer, so it is only usable while that buffer
  // lives.
  const uint8_t* p;
  uint8_t type() const { return p[66]; }
  uint32_t left() const { return Le32(p + 68); }
  uint32_t right() const { return Le32(p + 72); }
  uint32_t child() const { return Le32(p + 76); }
  uint32_t start() const { return Le32(p + 116); }
  uint64_t size() const { return Le64(p + 120); }
};

// The stored name: a byte count (terminator included) of at most 64.
bool DecodeName(const uint8_t* p, std::string& out) {
  // The byte count includes the 2-byte terminator, so 10 bytes give n = 4 characters; 64 bytes is
  // the 32-unit name field's whole size.
  const unsigned bytes = Le16(p + 64);
  if (bytes < 2 || bytes > 64 || bytes % 2 != 0) return false;
  const unsigned n = bytes / 2 - 1;
  out.clear();
  for (unsigned i = 0; i < n; ++i) {
    char32_t c = Le16(p + 2 * i);
    // A high surrogate followed by a low one is joined, e.g. 0xD83D 0xDE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      const char32_t lo = Le16(p + 2 * (i + 1));
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    // Whatever is still a surrogate here was unpaired (a high one last or without a low one, or a
    // stray low one).
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    plat::AppendUtf8(out, c);
  }
  return true;
}

std::string Num(uint64_t v) { return std::to_string(v); }

}  // namespace

const char* StatusText(Status s) {
  switch (s) {
    case Status::Ok: return "ok";
    case Status::NotCompoundFile: return "not a compound file";
    case Status::Damaged: return "damaged compound file";
    case Status::NotFound: return "no such stream";
    case Status::IoError: return "read error";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

// ---- Stream ----

Status Stream::Read(uint64_t offset, void* buf, size_t n, size_t* got) const {
  *got = 0;
  // A default-constructed or reset Stream has no file.
  if (!file_) return Status::NotFound;
  // Reads from the end on succeed with *got left at 0.
  if (offset >= size_ || n == 0) return Status::Ok;
  // Clamps to the stream: size 100, offset 90, n 50 gives n = 10.
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
  const unsigned ushift = mini_ ? kMiniShift : file_->shift_;
  const uint64_t unit = uint64_t{1} << ushift;
  const uint64_t ssize = uint64_t{1} << file_->shift_;
  auto* dst = static_cast<uint8_t*>(buf);
  // Neighbouring sectors are read in one piece.
  uint64_t run_at = 0, run_len = 0;
  uint8_t* run_dst = dst;
  size_t done = 0;
  while (done < n) {
    const uint64_t pos = offset + done;
    const uint64_t idx = pos >> ushift;
    const uint64_t within = pos & (unit - 1);
    // take is what is left of the current unit (64 bytes for a mini stream, else a sector) or of
    // the request.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(unit - within, n - done));
    if (idx >= sectors_.size()) return file_->Fail(Status::Damaged, "stream read past its chain");
    uint64_t at;
    if (mini_) {
      // Mini sector number to mini-stream offset, then to a regular sector: mini sector 70, within
      // 10, 512-byte sectors gives mo = 4490, ms = 8 and 394 bytes into that sector.
      const uint64_t mo = (uint64_t{sectors_[idx]} << kMiniShift) + within;
      const uint64_t ms = mo >> file_->shift_;
      // ms must index a sector of the mini-stream chain Load collected.
      if (ms >= file_->ministream_.size()) return file_->Fail(Status::Damaged, "mini sector outside the mini-stream");
      at = file_->SectorOffset(file_->ministream_[ms]) + (mo & (ssize - 1));
    } else {
      at = file_->SectorOffset(sectors_[idx]) + within;
    }
    // A piece that continues the pending run on disk extends it; otherwise the pending run is read
    // and a new one starts, so contiguous sectors cost one ReadAt.
    if (run_len != 0 && at == run_at + run_len) {
      run_len += take;
    } else {
      if (run_len != 0) {
        const Status s = file_->ReadAt(run_at, run_dst, run_len);
        if (s != Status::Ok) return s;
      }
      run_at = at;
      run_len = take;
      run_dst = dst + done;
    }
    done += take;
  }
  // The last run is still pending here; n > 0 guarantees it is non-empty.
  const Status s = file_->ReadAt(run_at, run_dst, run_len);
  if (s != Status::Ok) return s;
  *got = n;
  return Status::Ok;
}

Status Stream::ReadAll(std::string& out) const {
  // On any failure the buffer is emptied, so a partial image is never returned.
  out.assign(static_cast<size_t>(size_), '\0');
  size_t got = 0;
  const Status s = Read(0, out.data(), out.size(), &got);
  if (s != Status::Ok) out.clear();
  return s;
}

// ---- CompoundFile ----

CompoundFile::~CompoundFile() = default;

bool CompoundFile::HasSignature(std::string_view head) {
  return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

bool CompoundFile::IsCompoundFile(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  char head[sizeof kSignature];
  // A file shorter than eight bytes gives n below the signature's size, and HasSignature then
  // fails.
  const size_t n = std::fread(head, 1, sizeof head, f.get());
  return HasSignature(std::string_view(head, n));
}

// Returns every field to its constructed state; entries_ empty makes IsOpen false. error_ is kept
// so the reason for a failed Open stays readable.
void CompoundFile::Close() {
  file_.reset();
  data_.clear();
  file_size_ = 0;
  major_ = 0;
  shift_ = 9;
  sector_count_ = 0;
  fat_.clear();
  minifat_.clear();
  ministream_.clear();
  entries_.clear();
}

// error_ is mutable so const readers can record the failure; returning s lets callers write return
// Fail(...).
Status CompoundFile::Fail(Status s, std::string what) const {
  error_ = std::move(what);
  return s;
}

Status CompoundFile::Open(const std::string& path) {
  Close();
  error_.clear();
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) return Fail(Status::IoError, "cannot open: " + std::string(std::strerror(errno)));
  // The size comes from seeking to the end; ReadAt seeks before each read, so the position left
  // here does not matter.
  if (fseeko(file_.get(), 0, SEEK_END) != 0) return Fail(Status::IoError, "cannot seek");
  const off_t end = ftello(file_.get());
  if (end < 0) return Fail(Status::IoError, "cannot seek");
  file_size_ = static_cast<uint64_t>(end);
  const Status s = Load();
  // A failed Load closes again, so no partly built table survives.
  if (s != Status::Ok) Close();
  return s;
}

Status CompoundFile::OpenBuffer(std::string data) {
  Close();
  error_.clear();
  data_ = std::move(data);
  file_size_ = data_.size();
  const Status s = Load();
  if (s != Status::Ok) Close();
  return s;
}

Status CompoundFile::ReadAt(uint64_t offset, void* buf, size_t n) const {
  // Written as n > file_size_ - offset so offset + n cannot overflow; the first test keeps the
  // subtraction from wrapping.
  if (offset > file_size_ || n > file_size_ - offset)
    return Fail(Status::Damaged, "sector beyond the end of the file (offset " + Num(offset) + ")");
  if (n == 0) return Status::Ok;
  // Without a file the reader was opened from memory, and data_ holds the image.
  if (!file_) {
    std::memcpy(buf, data_.data() + offset, n);
    return Status::Ok;
  }
  if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0 || std::fread(buf, 1, n, file_.get()) != n)
    return Fail(Status::IoError, "short read at offset " + Num(offset));
  return Status::Ok;
}

// A sector number must have a FAT entry and start inside the file: 9 file sectors and 128 FAT
// entries give a limit of 9.
uint64_t CompoundFile::RegularLimit() const { return std::min<uint64_t>(fat_.size(), sector_count_); }

uint64_t CompoundFile::MiniLimit() const {
  // Mini sector numbers are bounded by the mini FAT and by the 64-byte units of the mini-stream
  // the root's size covers.
  return std::min<uint64_t>(minifat_.size(), CeilDiv(Root().size, kMiniSize));
}

// Collects the chain's sectors until end-of-chain or want links. Every link
// must be below id_limit (which is at most table.size()); a chain that comes
// back to a sector it passed is a loop. Longer than id_limit links means a
// loop too, so the walk ends within id_limit steps whatever the table holds.
Status CompoundFile::WalkChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t id_limit, uint64_t want,
                               std::vector<uint32_t>& out, const char* what) const {
  out.clear();
  uint32_t cur = start;
  // want caps the walk: with want 3 it stops after three links even if the chain goes on.
  while (out.size() < want && cur != kEndOfChain) {
    if (cur > kMaxRegSect || cur >= id_limit)
      return Fail(Status::Damaged, std::string("sector ") + Num(cur) + " out of range in the chain of " + what);
    if (out.size() >= id_limit) return Fail(Status::Damaged, std::string("loop in the chain of ") + what);
    out.push_back(cur);
    cur = table[cur];
  }
  // A loop shorter than want shows as a repeated sector, which the sorted copy exposes.
  std::vector<uint32_t> sorted(out);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return Fail(Status::Damaged, std::string("loop in the chain of ") + what);
  return Status::Ok;
}

Status CompoundFile::Load() {
  uint8_t h[kHeaderSize];
  // Too short for a signature is NotCompoundFile; a valid signature with a short header is
  // Damaged.
  if (file_size_ < sizeof kSignature) return Fail(Status::NotCompoundFile, "no compound-file signature");
  if (Status s = ReadAt(0, h, sizeof kSignature); s != Status::Ok) return s;
  if (!HasSignature(std::string_view(reinterpret_cast<const char*>(h), sizeof kSignature)))
    return Fail(Status::NotCompoundFile, "no compound-file signature");
  if (file_size_ < kHeaderSize) return Fail(Status::Damaged, "file shorter than its header");
  if (Status s = ReadAt(0, h, kHeaderSize); s != Status::Ok) return s;

  // Fields checked: version at 26, byte-order mark at 28, sector shift at 30, mini shift at 32,
  // mini cutoff at 56.
  major_ = Le16(h + 26);
  if (major_ != 3 && major_ != 4) return Fail(Status::Damaged, "unknown version " + Num(major_));
  if (Le16(h + 28) != 0xFFFE) return Fail(Status::Damaged, "bad byte-order mark");
  const unsigned shift = Le16(h + 30);
  if (shift != 9 && shift != 12) return Fail(Status::Damaged, "bad sector size shift " + Num(shift));
  shift_ = shift;
  if (Le16(h + 32) != kMiniShift) return Fail(Status::Damaged, "bad mini sector size shift");
  if (Le32(h + 56) != kMiniCutoff) return Fail(Status::Damaged, "bad mini-stream cutoff");
  const uint64_t ssize = uint64_t{1} << shift_;
  // Sectors whose start lies inside the file after the header: 5000 bytes with 512-byte sectors
  // gives CeilDiv(4488, 512) = 9; a partial last sector fails later in ReadAt.
  sector_count_ = file_size_ > ssize ? CeilDiv(file_size_ - ssize, ssize) : 0;

  // The FAT must come first: the directory, mini FAT and mini-stream chains are all walked through
  // fat_.
  if (Status s = LoadFat(h); s != Status::Ok) return s;
  if (Status s = LoadDirectory(Le32(h + 48)); s != Status::Ok) return s;

  // The mini FAT, then the mini-stream it addresses.
  const uint32_t minifat_start = Le32(h + 60);
  // With no mini FAT, minifat_ stays empty and MiniLimit is 0, so any small stream later fails in
  // WalkChain.
  if (minifat_start != kEndOfChain && minifat_start != kFreeSect) {
    std::vector<uint32_t> chain;
    if (Status s = WalkChain(fat_, minifat_start, RegularLimit(), UINT64_MAX, chain, "the mini FAT"); s != Status::Ok)
      return s;
    // Each sector holds ssize / 4 entries, i.e. 1 << (shift_ - 2): 128 for 512-byte sectors.
    minifat_.resize(chain.size() << (shift_ - 2));
    std::vector<uint8_t> buf(ssize);
    for (size_t i = 0; i < chain.size(); ++i) {
      if (Status s = ReadAt(SectorOffset(chain[i]), buf.data(), buf.size()); s != Status::Ok) return s;
      for (size_t k = 0; k < ssize / 4; ++k) minifat_[(i << (shift_ - 2)) + k] = Le32(buf.data() + 4 * k);
    }
  }
  const Entry& root = Root();
  if (root.size != 0) {
    // Checked before want is computed, which bounds the walk's size.
    if (root.size > file_size_) return Fail(Status::Damaged, "mini-stream larger than the file");
    const uint64_t want = CeilDiv(root.size, ssize);
    if (Status s = WalkChain(fat_, root.start, RegularLimit(), want, ministream_, "the mini-stream"); s != Status::Ok)
      return s;
    if (ministream_.size() < want) return Fail(Status::Damaged, "mini-stream shorter than its size");
  }
  return Status::Ok;
}

Status CompoundFile::LoadFat(const uint8_t* h) {
  const uint64_t ssize = uint64_t{1} << shift_;
  const uint32_t count = Le32(h + 44);
  // The FAT sector count sits at header offset 44.
  if (count == 0 || count > sector_count_) return Fail(Status::Damaged, "FAT sector count " + Num(count) + " out of range");

  // The FAT's sectors: the header's list, then the DIFAT chain, which is
  // walked only as far as the count needs (each of its sectors holds
  // ssize / 4 - 1 entries and the next link), so it cannot run on.
  std::vector<uint32_t> sectors;
  sectors.reserve(count);
  for (size_t i = 0; i < kHeaderDifat && sectors.size() < count; ++i) sectors.push_back(Le32(h + 76 + 4 * i));
  uint32_t next = Le32(h + 68);
  std::vector<uint8_t> buf(ssize);
  // A 512-byte DIFAT sector holds 127 FAT sector numbers, then the next link at byte 508; each
  // pass adds at least one entry, so the loop ends.
  const size_t per = ssize / 4 - 1;
  while (sectors.size() < count) {
    if (next > kMaxRegSect || next >= sector_count_)
      return Fail(Status::Damaged, "DIFAT sector " + Num(next) + " out of range");
    if (Status s = ReadAt(SectorOffset(next), buf.data(), buf.size()); s != Status::Ok) return s;
    for (size_t k = 0; k < per && sectors.size() < count; ++k) sectors.push_back(Le32(buf.data() + 4 * k));
    next = Le32(buf.data() + 4 * per);
  }
  for (uint32_t s : sectors)
    if (s > kMaxRegSect || s >= sector_count_) return Fail(Status::Damaged, "FAT sector " + Num(s) + " out of range");
  std::vector<uint32_t> sorted(sectors);
  std::sort(sorted.begin(), sorted.end());
  // Two FAT entries read from one sector would make the table self-inconsistent.
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return Fail(Status::Damaged, "FAT sector listed twice");

  const size_t per_sector = ssize / 4;
  // FAT entries past the file's sectors exist, but RegularLimit keeps chains from using them.
  fat_.resize(size_t{count} * per_sector);
  for (size_t i = 0; i < sectors.size(); ++i) {
    if (Status s = ReadAt(SectorOffset(sectors[i]), buf.data(), buf.size()); s != Status::Ok) return s;
    for (size_t k = 0; k < per_sector; ++k) fat_[i * per_sector + k] = Le32(buf.data() + 4 * k);
  }
  return Status::Ok;
}

Status CompoundFile::LoadDirectory(uint32_t first_sector) {
  std::vector<uint32_t> chain;
  if (Status s = WalkChain(fat_, first_sector, RegularLimit(), UINT64_MAX, chain, "the directory"); s != Status::Ok)
    return s;
  // No directory sector means no root entry.
  if (chain.empty()) return Fail(Status::Damaged, "no directory");
  const size_t ssize = size_t{1} << shift_;
  std::vector<uint8_t> dir(chain.size() * ssize);
  for (size_t i = 0; i < chain.size(); ++i)
    if (Status s = ReadAt(SectorOffset(chain[i]), dir.data() + i * ssize, ssize); s != Status::Ok) return s;
  // One 512-byte sector gives 4 entries.
  const size_t count = dir.size() / kEntrySize;
  auto raw = [&](uint32_t id) { return RawEntry{dir.data() + size_t{id} * kEntrySize}; };

  const RawEntry root = raw(0);
  if (root.type() != static_cast<uint8_t>(EntryKind::Root)) return Fail(Status::Damaged, "first directory entry is not the root");
  Entry r;
  r.kind = EntryKind::Root;
  if (!DecodeName(root.p, r.name)) return Fail(Status::Damaged, "bad name length in the root entry");
  r.start = root.start();
  // Version 3 uses only the lower 32 bits of the size.
  r.size = major_ == 3 ? (root.size() & 0xFFFFFFFF) : root.size();
  entries_.push_back(std::move(r));

  // Each entry may be reached once: a second visit means the tree's links
  // cross or loop. The sibling trees are walked in order with an explicit
  // stack, so neither depth nor loops can run away.
  std::vector<bool> seen(count, false);
  // Marking the root seen makes any link back to entry 0 fail.
  seen[0] = true;
  // Runs parallel to entries_, so raw(dir_id[k]) is entry k's directory record.
  std::vector<uint32_t> dir_id{0};  // directory index of each entry in entries_
  std::vector<uint32_t> stack;
  // entries_ grows inside the loop; storages appended later are expanded when k reaches them.
  for (size_t k = 0; k < entries_.size(); ++k) {
    if (!entries_[k].IsStorage()) continue;
    uint32_t node = raw(dir_id[k]).child();
    stack.clear();
    // An in-order walk of the sibling tree: left subtree, node, right subtree; children end up in
    // that order.
    while (node != kNoStream || !stack.empty()) {
      while (node != kNoStream) {
        if (node >= count) return Fail(Status::Damaged, "directory index " + Num(node) + " out of range");
        // Each index is pushed at most once, so the whole walk takes at most count steps whatever
        // the links hold.
        if (seen[node]) return Fail(Status::Damaged, "directory entry " + Num(node) + " reached twice");
        seen[node] = true;
        stack.push_back(node);
        node = raw(node).left();
      }
      const uint32_t id = stack.back();
      stack.pop_back();
      const RawEntry e = raw(id);
      Entry out;
      if (e.type() == static_cast<uint8_t>(EntryKind::Storage)) {
        out.kind = EntryKind::Storage;
      } else if (e.type() == static_cast<uint8_t>(EntryKind::Stream)) {
        out.kind = EntryKind::Stream;
        out.start = e.start();
        // Version 3 writers may leave garbage in the size's upper half.
        out.size = major_ == 3 ? (e.size() & 0xFFFFFFFF) : e.size();
      } else {
        // Any other type, including a second root or an unused entry reached by a link, is damage.
        return Fail(Status::Damaged, "directory entry " + Num(id) + " has type " + Num(e.type()));
      }
      if (!DecodeName(e.p, out.name)) return Fail(Status::Damaged, "bad name length in directory entry " + Num(id));
      out.parent = k;
      entries_[k].children.push_back(entries_.size());
      entries_.push_back(std::move(out));
      dir_id.push_back(id);
      node = e.right();
    }
  }
  return Status::Ok;
}

const Entry* CompoundFile::Find(std::string_view name, const Entry& storage) const {
  // Only direct children are searched, with an exact byte comparison; the index is still
  // bounds-checked.
  for (size_t i : storage.children)
    if (i < entries_.size() && entries_[i].name == name) return &entries_[i];
  return nullptr;
}

Status CompoundFile::OpenStream(const Entry& e, Stream& out) const {
  out = Stream();
  // std::less gives a total order even for pointers into unrelated objects, so this tests whether
  // e lies inside entries_.
  const std::less<const Entry*> before;
  if (entries_.empty() || before(&e, entries_.data()) || !before(&e, entries_.data() + entries_.size()))
    return Fail(Status::NotFound, "entry of another file");
  if (!e.IsStream()) return Fail(Status::NotFound, "not a stream: " + e.name);
  out.file_ = this;
  out.size_ = e.size;
  if (e.size == 0) return Status::Ok;
  Status s;
  uint64_t want;
  // Below the cutoff the chain is in mini sectors; size 0 returned earlier with no chain.
  if (e.size < kMiniCutoff) {
    out.mini_ = true;
    want = CeilDiv(e.size, kMiniSize);
    s = WalkChain(minifat_, e.start, MiniLimit(), want, out.sectors_, "a small stream");
  } else {
    if (e.size > file_size_) {
      out = Stream();
      return Fail(Status::Damaged, "stream " + e.name + " larger than the file");
    }
    want = CeilDiv(e.size, uint64_t{1} << shift_);
    s = WalkChain(fat_, e.start, RegularLimit(), want, out.sectors_, "a stream");
  }
  // A chain ending before the size is covered would leave reads past its end.
  if (s == Status::Ok && out.sectors_.size() < want) s = Fail(Status::Damaged, "stream " + e.name + " longer than its chain");
  // On failure the stream is reset, so a later Read returns NotFound.
  if (s != Status::Ok) out = Stream();
  return s;
}

Status CompoundFile::ReadStream(const Entry& e, std::string& out) const {
  out.clear();
  Stream st;
  const Status s = OpenStream(e, st);
  return s == Status::Ok ? st.ReadAll(out) : s;
}

}  // namespace cfb
