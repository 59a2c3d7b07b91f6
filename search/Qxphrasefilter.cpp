#include "search/Qxphrasefilter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/Crc32c.h"
#include "core/Fixedint.h"
#include "core/Qxstatus.h"
#include "core/Qxsubject.h"
#include "core/Qxwords.h"
#include "core/Storeview.h"
#include "platform/cpuusage.h"
#include "platform/largemem.h"
#include "platform/path.h"
#include "platform/seam.h"
#include "platform/ui.h"
#include "search/Qxdatamodule.h"
#include "search/Qxhelpers.h"
#include "search/Qxtextproc.h"

namespace phrasefilter {

namespace {

constexpr uint32_t kMagic = 0x46505746;         // "FWPF": blocks without checks (earlier versions)
constexpr uint32_t kCheckedMagic = 0x43505746;  // "FWPC": every block checked
constexpr int kBitsPerPair = 6;          // bits set in a pair's block
constexpr uint64_t kPieceBytes = 256 * 1024;
// Entries up to this size are made in a buffer each thread keeps; larger
// ones in memory of their own, given back once written.
constexpr uint64_t kSmallEntry = 256 * 1024;
constexpr uint64_t kLargeUnit = 2 * 1024 * 1024;
// How often a thread that waits for memory looks at the stop (and the
// calling thread lets window messages run).
constexpr int kBudgetPollMs = 50;
// The index's mark of a document without a text (never an entry's place).
constexpr uint64_t kNoText = ~uint64_t{0};

uint64_t Checksum(const char* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
  return h;
}

// The bit of pair's k-th test inside its block (9 bits each, above the 32
// that chose the block), scaled to the 480 bits of a checked block.
unsigned BitOf(uint64_t pair, int k, bool checked) {
  const unsigned v = static_cast<unsigned>((pair >> (10 + 9 * k)) & 511);
  return checked ? v * kCheckedBlockBits >> 9 : v;
}

constexpr size_t kCheckAt = kCheckedBlockBits / 8;  // where a block's check lies

uint32_t BlockCheck(const char* block, uint32_t id, uint64_t n) {
  char key[12];
  EncodeFixed32(key, id);
  EncodeFixed64(key + 4, n);
  const uint32_t c = Crc32cExtend(Crc32c(key, sizeof key), block, kCheckAt);
  return c ? c : 1;  // a zeroed block never holds
}

// What slot 0 of the index holds after a build (its stamp): in its low 24
// bits the number of ids the build left an entry (or the mark of no text)
// for, every one of ids 1 .. that number; above them 40 bits of a digest of
// that number, of the data file's identity (inode, size, modification
// time, as the file system tells them; not the change time, which a
// rebuild's swap of the files changes), of the index's slots (bytes 8 on,
// their CRC-32C: a search takes them too) and of the store's chunks'
// stamp. Never 0. False when the data file cannot be looked at.
constexpr uint64_t kStampIds = 0xFFFFFF;
bool Stamp(const std::string& data_path, std::string_view slots, uint32_t ids, uint64_t store, uint64_t& stamp) {
  struct stat st;
  if (plat::seam::Stat(data_path.c_str(), &st) != 0) return false;
  char id[40];
  EncodeFixed64(id, static_cast<uint64_t>(st.st_ino));
  EncodeFixed64(id + 8, static_cast<uint64_t>(st.st_size));
  EncodeFixed64(id + 16, static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec));
  EncodeFixed64(id + 24, store);
  EncodeFixed32(id + 32, ids);
  EncodeFixed32(id + 36, slots.size() > 8 ? Crc32c(slots.data() + 8, slots.size() - 8) : 0);
  const uint64_t h = Checksum(id, sizeof id);
  stamp = (h << 24 | (ids & kStampIds)) | (h == 0);
  return true;
}

}  // namespace

std::string EncodeHeader(const Header& h) {
  std::string out(kHeaderSize, '\0');
  char* p = out.data();
  EncodeFixed32(p, h.checked ? kCheckedMagic : kMagic);
  EncodeFixed32(p + 4, h.id);
  EncodeFixed32(p + 8, uint32_t{h.rid} | uint32_t{h.iid} << 16);
  EncodeFixed32(p + 12, h.flags);
  EncodeFixed32(p + 16, static_cast<uint32_t>(h.chunk));
  if (h.checked) {
    // A chunk's offsets take 32 bits: the record's digest beside.
    EncodeFixed32(p + 20, static_cast<uint32_t>(h.at));
    EncodeFixed32(p + 24, (h.record & 0x7FFFFFFF) | (h.last ? 0x80000000u : 0));
  } else {
    EncodeFixed64(p + 20, h.at);
  }
  EncodeFixed64(p + 28, h.length);
  EncodeFixed64(p + 36, h.fingerprint);
  EncodeFixed32(p + 44, h.blocks);
  EncodeFixed32(p + 48, h.segments);
  EncodeFixed16(p + 52, h.segment_shift);
  EncodeFixed16(p + 54, h.segment_blocks);
  EncodeFixed64(p + 56, Checksum(p, 56));
  return out;
}

bool DecodeHeader(std::string_view bytes, Header& h) {
  if (bytes.size() < kHeaderSize) return false;
  const char* p = bytes.data();
  const uint32_t magic = DecodeFixed32(p);
  if ((magic != kMagic && magic != kCheckedMagic) || DecodeFixed64(p + 56) != Checksum(p, 56)) return false;
  h.checked = magic == kCheckedMagic;
  h.id = DecodeFixed32(p + 4);
  const uint32_t field = DecodeFixed32(p + 8);
  h.rid = static_cast<uint16_t>(field & 0xFFFF);
  h.iid = static_cast<uint16_t>(field >> 16);
  h.flags = DecodeFixed32(p + 12);
  h.chunk = static_cast<int32_t>(DecodeFixed32(p + 16));
  h.at = h.checked ? DecodeFixed32(p + 20) : DecodeFixed64(p + 20);
  h.record = h.checked ? DecodeFixed32(p + 24) & 0x7FFFFFFF : 0;
  h.last = h.checked && (DecodeFixed32(p + 24) >> 31) != 0;
  h.length = DecodeFixed64(p + 28);
  h.fingerprint = DecodeFixed64(p + 36);
  h.blocks = DecodeFixed32(p + 44);
  h.segments = DecodeFixed32(p + 48);
  h.segment_shift = DecodeFixed16(p + 52);
  h.segment_blocks = DecodeFixed16(p + 54);
  if (h.blocks == 0 || h.blocks > kMaxBlocks) return false;
  // An entry made before segments were has zeros there.
  if (h.segments == 0) return h.segment_shift == 0 && h.segment_blocks == 0;
  return h.segment_shift >= 12 && h.segment_shift <= 40 && h.segment_blocks > 0 && h.segment_blocks <= 1024 &&
         h.segments <= kMaxSegments && h.length > 0 && h.segments == ((h.length - 1) >> h.segment_shift) + 1;
}

uint64_t EntryBytes(const Header& h) {
  return kHeaderSize + (uint64_t{h.blocks} + uint64_t{h.segments} * h.segment_blocks) * kBlockSize;
}

void SetSegments(Header& h) {
  h.segments = 0;
  h.segment_shift = 0;
  h.segment_blocks = 0;
  if (h.length <= kSegmentedText) return;
  uint32_t shift = kSegmentShift;
  while (((h.length - 1) >> shift) + 1 > kMaxSegments) ++shift;
  h.segment_shift = static_cast<uint16_t>(shift);
  h.segment_blocks = static_cast<uint16_t>(kSegmentBlocks);
  h.segments = static_cast<uint32_t>(((h.length - 1) >> shift) + 1);
}

uint32_t BlocksFor(uint64_t text_length, bool checked) {
  // A counted word takes 6 bytes or more of text: 10 bits per pair with 6
  // bits set miss about 1 pair in 100.
  const uint64_t bits = text_length * 10 / 6 + 1;
  const uint64_t per = checked ? kCheckedBlockBits : kUncheckedBlockBits;
  return static_cast<uint32_t>(std::clamp<uint64_t>((bits + per - 1) / per, 1, kMaxBlocks));
}

uint32_t BlockOf(uint64_t pair, uint32_t blocks) {
  return blocks ? static_cast<uint32_t>((pair & 0xFFFFFFFFull) % blocks) : 0;
}

void AddToBlock(char* block, uint64_t pair, bool checked) {
  for (int k = 0; k < kBitsPerPair; ++k) {
    const unsigned bit = BitOf(pair, k, checked);
    block[bit / 8] = static_cast<char>(static_cast<unsigned char>(block[bit / 8]) | (1u << (bit % 8)));
  }
}

bool BlockHolds(const char* block, uint64_t pair, bool checked) {
  for (int k = 0; k < kBitsPerPair; ++k) {
    const unsigned bit = BitOf(pair, k, checked);
    if (!(static_cast<unsigned char>(block[bit / 8]) & (1u << (bit % 8)))) return false;
  }
  return true;
}

void SealBlock(char* block, uint32_t id, uint64_t n) { EncodeFixed32(block + kCheckAt, BlockCheck(block, id, n)); }

bool BlockCheckHolds(const char* block, uint32_t id, uint64_t n) {
  return DecodeFixed32(block + kCheckAt) == BlockCheck(block, id, n);
}

bool EntryBlockMayHold(const Header& h, const char* block, uint64_t n, uint64_t pair) {
  return (h.checked && !BlockCheckHolds(block, h.id, n)) || BlockHolds(block, pair, h.checked);
}

uint64_t BreakerFingerprint(const QXSubjectArea* area) {
  if (!area || !area->WordBreaker) return 0;
  return std::strtoull(area->WordBreaker->Fingerprint().c_str(), nullptr, 16);
}

// ---------------------------------------------------------------------------
// Reader

Reader::Reader(const std::string& folder) {
  using plat::RandomFile;
  if (data_.Open(plat::path::Join(folder, kDataFile), RandomFile::Mode::ReadOnly) != plat::fileio::IoStatus::Ok ||
      index_.Open(plat::path::Join(folder, kIndexFile), RandomFile::Mode::ReadOnly) != plat::fileio::IoStatus::Ok)
    return;
  const int64_t d = data_.Size(), i = index_.Size();
  if (d <= 0 || i <= 0) return;
  data_size_ = static_cast<uint64_t>(d);
  index_size_ = static_cast<uint64_t>(i);
  // The index is small and read at random: mapped, its slots cost no call.
  index_map_ = index_.Map(index_size_);
}

bool Reader::EntryAt(uint32_t id, uint64_t& at) const {
  if (!IsOpen() || id == 0) return false;
  const uint64_t slot = uint64_t{id} * 8;
  char raw[8];
  if (slot + 8 > index_size_) return false;
  // From the mapping (a file cut under it reads as zeros there, which name
  // no entry), else by call; a filter that cannot be read excludes nothing.
  if (index_map_) {
    std::memcpy(raw, index_map_ + slot, 8);
  } else if (index_.ReadAt(slot, raw, 8) != 8) {
    return false;
  }
  const uint64_t where = DecodeFixed64(raw);
  if (where == 0 || where - 1 > data_size_ || data_size_ - (where - 1) < kHeaderSize) return false;
  at = where - 1;
  return true;
}

bool Reader::TakeEntry(uint32_t id, const Header& text, uint64_t at, const char* bytes, uint64_t got,
                       Header& h) const {
  if (!DecodeHeader(std::string_view(bytes, got), h)) return false;
  if (h.id != id || h.rid != text.rid || h.iid != text.iid || h.flags != text.flags || h.fingerprint != text.fingerprint)
    return false;
  return data_size_ - at >= EntryBytes(h);  // else cut short
}

bool Reader::Find(uint32_t id, const Header& text, Entry& entry) const {
  if (text.fingerprint == 0 || !EntryAt(id, entry.at)) return false;
  // One read mostly serves: the header and the blocks right after it.
  entry.got = std::min<uint64_t>(sizeof entry.head, data_size_ - entry.at);
  if (data_.ReadAt(entry.at, entry.head, entry.got) != static_cast<int64_t>(entry.got)) return false;
  return TakeEntry(id, text, entry.at, entry.head, entry.got, entry.header);
}

bool Reader::LacksIn(const Header& h, uint64_t at, const char* bytes, uint64_t got,
                     const std::vector<uint64_t>& pairs) const {
  for (const uint64_t pair : pairs) {
    const uint64_t n = BlockOf(pair, h.blocks);
    const uint64_t b = kHeaderSize + n * kBlockSize;
    const char* block = bytes + b;
    char far[kBlockSize];
    if (b + kBlockSize > got) {
      if (data_.ReadAt(at + b, far, sizeof far) != static_cast<int64_t>(sizeof far)) return false;
      block = far;
    }
    // A block whose check fails tells nothing of the pair.
    if (!EntryBlockMayHold(h, block, n, pair)) return true;
  }
  return false;
}

bool Reader::Lacks(const Entry& entry, const std::vector<uint64_t>& pairs) const {
  return LacksIn(entry.header, entry.at, entry.head, entry.got, pairs);
}

void Reader::Judge(const std::vector<uint32_t>& ids, const Header& text, const std::vector<uint64_t>& pairs,
                   std::vector<Verdict>& verdicts, plat::LargeMemory& buffer, size_t min_run) const {
  verdicts.assign(ids.size(), Verdict{});
  if (!IsOpen() || pairs.empty() || text.fingerprint == 0) return;
  // The entries by place, each read as Find reads it (its first 4 KiB); a
  // run takes the next one while it starts inside what the run reads
  // already (entries of short texts, one after another) and the run stays
  // within kRunBytes. Bytes between them are not read: here a read's copy
  // of 4 KiB costs about as much as a call, so every other gap between two
  // candidates' entries (a zone of long texts, a rarer word) would cost
  // more read than a call of its own.
  constexpr uint64_t kHead = sizeof(Entry::head);
  constexpr uint64_t kRunGap = 0;
  std::vector<std::pair<uint64_t, size_t>> order;
  order.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i)
    if (uint64_t at = 0; EntryAt(ids[i], at)) order.emplace_back(at, i);
  if (order.empty()) return;
  std::sort(order.begin(), order.end());
  for (size_t a = 0; a < order.size();) {
    const uint64_t from = order[a].first;
    uint64_t to = std::min(from + kHead, data_size_);
    size_t b = a + 1;
    for (; b < order.size(); ++b) {
      const uint64_t next = order[b].first;
      const uint64_t next_to = std::min(next + kHead, data_size_);
      if (next > to + kRunGap || next_to - from > kRunBytes) break;
      to = std::max(to, next_to);
    }
    // A run that cannot be read (or no memory for it) tells nothing: its
    // texts are read. The buffer is had for the first run read.
    if (b - a >= min_run && (buffer.size() >= kRunBytes || buffer.Allocate(kRunBytes)) &&
        data_.ReadAt(from, buffer.data(), to - from) == static_cast<int64_t>(to - from)) {
      const char* const run = buffer.data();
      for (size_t k = a; k < b; ++k) {
        const uint64_t at = order[k].first;
        Verdict& v = verdicts[order[k].second];
        const char* bytes = run + (at - from);
        Header h;
        if (!TakeEntry(ids[order[k].second], text, at, bytes, to - at, h)) continue;
        v.found = true;
        v.chunk = h.chunk;
        v.record = h.record;
        v.last = h.last;
        v.at = h.at;
        v.length = h.length;
        v.lacks = LacksIn(h, at, bytes, to - at, pairs);
      }
    }
    a = b;
  }
}

bool Reader::PairSegments(const Entry& entry, uint64_t pair, std::vector<char>& may, uint32_t& shift) const {
  const Header& h = entry.header;
  if (h.segments == 0) return false;
  // Block b of every segment, one after another.
  const uint64_t row = uint64_t{h.segments} * kBlockSize;
  const uint64_t b = BlockOf(pair, h.segment_blocks);
  const uint64_t at = entry.at + kHeaderSize + uint64_t{h.blocks} * kBlockSize + b * row;
  std::string blocks(static_cast<size_t>(row), '\0');
  if (data_.ReadAt(at, blocks.data(), row) != static_cast<int64_t>(row)) return false;
  may.assign(h.segments, 0);
  const uint64_t first = uint64_t{h.blocks} + b * h.segments;  // the number of the row's first block
  for (uint32_t s = 0; s < h.segments; ++s)
    may[s] = EntryBlockMayHold(h, blocks.data() + uint64_t{s} * kBlockSize, first + s, pair) ? 1 : 0;
  shift = h.segment_shift;
  return true;
}

bool Reader::SealedOver(uint64_t store) const {
  if (!IsOpen() || store == 0 || index_size_ < 8) return false;
  std::string read;
  const char* slots = index_map_;
  if (!slots) {
    read.resize(static_cast<size_t>(index_size_));
    if (index_.ReadAt(0, read.data(), read.size()) != static_cast<int64_t>(read.size())) return false;
    slots = read.data();
  }
  const uint64_t stamped = DecodeFixed64(slots);
  uint64_t stamp = 0;
  return stamped != 0 &&
         Stamp(data_.Path(), std::string_view(slots, static_cast<size_t>(index_size_)),
               static_cast<uint32_t>(stamped & kStampIds), store, stamp) &&
         stamp == stamped;
}

bool Reader::Excludes(uint32_t id, const Header& text, const std::vector<uint64_t>& pairs) const {
  if (pairs.empty()) return false;
  Entry entry;
  if (!Find(id, text, entry)) return false;
  const Header& h = entry.header;
  return h.chunk == text.chunk && h.at == text.at && h.length == text.length && Lacks(entry, pairs);
}

// ---------------------------------------------------------------------------
// Build

namespace {


// The data file read in windows of kVerifyBytes (one more for a longer
// piece asked): the entries the slots point at lie mostly one after another.
class Windows {
 public:
  static constexpr uint64_t kVerifyBytes = 1024 * 1024;
  Windows(const plat::RandomFile& file, uint64_t size) : file_(file), size_(size) {}
  // The n bytes at offset, null when they cannot be read (failed: a read
  // error, not a file shorter than size).
  const char* Bytes(uint64_t offset, uint64_t n) {
    if (offset >= from_ && offset + n <= from_ + got_) return buffer_.data() + (offset - from_);
    const uint64_t want = std::min(std::max(n, kVerifyBytes), size_ - offset);
    if (want < n) return nullptr;
    buffer_.resize(static_cast<size_t>(want));
    const int64_t got = file_.ReadAt(offset, buffer_.data(), want);
    if (got != static_cast<int64_t>(want)) {
      failed_ = got < 0;
      from_ = got_ = 0;
      return nullptr;
    }
    from_ = offset;
    got_ = want;
    return buffer_.data();
  }
  bool Failed() const { return failed_; }

 private:
  const plat::RandomFile& file_;
  uint64_t size_;
  std::string buffer_;
  uint64_t from_ = 0, got_ = 0;
  bool failed_ = false;
};

}  // namespace

// The entries by place: the data file is read in windows, mostly one after
// another.
int VerifyEntries(const plat::RandomFile& data, uint64_t data_size, std::string& slots, uint32_t count,
                  uint32_t sealed, const std::function<void(const Header&)>& each) {
  int damaged = 0;
  std::vector<std::pair<uint64_t, uint32_t>> order;
  for (uint32_t id = 1; id <= count; ++id) {
    const uint64_t where = DecodeFixed64(slots.data() + uint64_t{id} * 8);
    damaged += where == 0 && id <= sealed;
    if (where == 0 || where == kNoText) continue;
    if (where - 1 > data_size || data_size - (where - 1) < kHeaderSize) {
      EncodeFixed64(slots.data() + uint64_t{id} * 8, 0);
      ++damaged;
      continue;
    }
    order.emplace_back(where - 1, id);
  }
  std::sort(order.begin(), order.end());
  Windows windows(data, data_size);
  for (const auto& [at, id] : order) {
    bool holds = false;
    Header h;
    if (const char* head = windows.Bytes(at, kHeaderSize)) {
      holds = DecodeHeader(std::string_view(head, kHeaderSize), h) && h.id == id && data_size - at >= EntryBytes(h);
      const uint64_t blocks = (EntryBytes(h) - kHeaderSize) / kBlockSize;
      for (uint64_t n = 0; holds && h.checked && n < blocks; ++n) {
        const char* block = windows.Bytes(at + kHeaderSize + n * kBlockSize, kBlockSize);
        holds = block && BlockCheckHolds(block, id, n);
      }
    }
    if (windows.Failed()) return -1;
    if (!holds) {
      EncodeFixed64(slots.data() + uint64_t{id} * 8, 0);
      ++damaged;
    } else if (each) {
      each(h);
    }
  }
  return damaged;
}

int Build(const std::string& folder, QXSubjectArea* area, uint64_t budget, BuildOutcome* outcome,
          uint64_t store_at_start) {
  BuildOutcome none;
  BuildOutcome& out = outcome ? *outcome : none;
  out = BuildOutcome();
  // A file that could not be read or written: its name and why.
  const auto failed = [&](int status, const plat::RandomFile& f, int err) {
    out.status = status == kStatusWriteFailed && err == ENOSPC ? kStatusDiskFull : status;
    out.file = f.Path();
    out.error = err;
    return -1;
  };
  if (!area || !area->WordBreaker) return 0;
  const QXRecString* def = area->Recs.Find(area->DefaultRec);
  const uint64_t fingerprint = BreakerFingerprint(area);
  if (!def || fingerprint == 0) return 0;
  QXStoreView view(folder, false);
  if (!view.IsOpen() || view.Count() == 0) return 0;

  using plat::RandomFile;
  RandomFile data, index;
  const std::string data_path = plat::path::Join(folder, kDataFile);
  for (auto [file, name] : {std::pair{&data, kDataFile}, std::pair{&index, kIndexFile}}) {
    const std::string path = plat::path::Join(folder, name);
    if (file->Open(path, RandomFile::Mode::ReadWrite) != plat::fileio::IoStatus::Ok &&
        file->Open(path, RandomFile::Mode::Create, 0644) != plat::fileio::IoStatus::Ok) {
      const int err = file->LastError();
      file->Close();
      out.file = path;
      out.error = err;
      out.status = err == ENOSPC ? kStatusDiskFull : err == EIO ? kStatusReadFailed : kStatusWriteFailed;
      return -1;
    }
  }
  const int64_t data_size = data.Size(), index_size = index.Size();
  if (data_size < 0) return failed(kStatusReadFailed, data, errno);
  if (index_size < 0) return failed(kStatusReadFailed, index, errno);

  // The index whole (its slots, ids 1 .. count at least).
  const uint32_t count = view.Count();
  std::string slots(std::max<size_t>(static_cast<size_t>(count + 1) * 8, static_cast<size_t>(index_size)), '\0');
  if (index_size > 0 && index.ReadAt(0, slots.data(), static_cast<size_t>(index_size)) != index_size)
    return failed(kStatusReadFailed, index, errno);
  // Files that are not what the last build left over the store as the run
  // found it: every entry read against its checks, a damaged one made anew;
  // and every checked entry's record header against the entry's digest of
  // it (kVerifyAsks at a time), a stale one made anew.
  const uint64_t store_now = view.ChunksStamp();
  const uint64_t store_before = store_at_start ? store_at_start : store_now;
  const uint64_t stamped = DecodeFixed64(slots.data());
  uint64_t stamp = 0;
  const bool as_left =
      stamped != 0 &&
      Stamp(data_path, std::string_view(slots.data(), static_cast<size_t>(index_size)),
            static_cast<uint32_t>(stamped & kStampIds), store_before, stamp) &&
      stamp == stamped;
  if (!as_left) {
    constexpr size_t kVerifyAsks = 4096;
    std::vector<QXStoreView::RecordAsk> asks;
    std::vector<uint32_t> asked;
    plat::LargeMemory runs;
    const uint32_t flags = static_cast<uint32_t>(def->Flags);
    const auto confirm = [&]() {
      view.RecordTexts(asks, def->RID, def->IID, flags, runs);
      // A record header as it was is the record as it was, its link too.
      for (size_t j = 0; j < asks.size(); ++j) {
        if (asks[j].holds) continue;
        EncodeFixed64(slots.data() + uint64_t{asked[j]} * 8, 0);
        ++out.stale;
      }
      asks.clear();
      asked.clear();
    };
    out.remade = VerifyEntries(data, static_cast<uint64_t>(data_size), slots, count,
                               static_cast<uint32_t>(stamped & kStampIds), [&](const Header& h) {
                                 if (!h.checked || !h.record) return;
                                 QXStoreView::RecordAsk ask;
                                 ask.chunk = h.chunk;
                                 ask.at = h.at;
                                 ask.length = h.length;
                                 ask.digest = h.record;
                                 asks.push_back(ask);
                                 asked.push_back(h.id);
                                 if (asks.size() == kVerifyAsks) confirm();
                               });
    if (out.remade < 0) {
      out.remade = 0;
      return failed(kStatusReadFailed, data, EIO);
    }
    confirm();
  }
  // The ids without an entry.
  std::vector<uint32_t> todo;
  for (uint32_t id = 1; id <= count; ++id)
    if (DecodeFixed64(slots.data() + uint64_t{id} * 8) == 0) todo.push_back(id);
  // Slot 0 says the files are as this build leaves them, every one of ids 1
  // .. count with its entry or its mark: the index as it is now on disk
  // (read again).
  const auto seal = [&]() {
    const int64_t size = index.Size();
    if (size < 8) return true;
    std::string now(static_cast<size_t>(size), '\0');
    if (index.ReadAt(0, now.data(), now.size()) != size) return false;
    char raw[8];
    if (!Stamp(data_path, now, count, store_now, stamp)) return true;
    EncodeFixed64(raw, stamp);
    return index.WriteAt(0, raw, 8);
  };
  // (A damaged entry's slot is among the todo: it stays as it is until
  // its entry is made anew, and the files are not sealed before.)
  if (todo.empty()) {
    if ((!as_left || store_now != store_before) && !seal()) return failed(kStatusWriteFailed, index, index.LastError());
    return 0;
  }

  const int rid = def->RID, iid = def->IID;
  const uint32_t flags = static_cast<uint32_t>(def->Flags);
  // The helper threads make the entries; each is appended as soon as it is
  // made, and the entries being made or written hold at most budget bytes
  // (one larger entry is made alone). Once all are appended (or the build
  // ends early), the data is synced once and the index points at them.
  // A write that fails, a thread out of memory, or the run's stop ends the
  // build.
  QXWorkQueue queue(todo.size(), &StopRequested);
  queue.SetBudget(budget, std::chrono::milliseconds(kBudgetPollMs));
  std::mutex mutex;  // the data file's end, and its write's failure
  uint64_t end = static_cast<uint64_t>(data_size);
  int write_error = 0;
  // Each todo's index slot (where its entry begins, plus one; kNoText for
  // a document without a text; 0 for none made): the ids ascending.
  std::vector<uint64_t> placed(todo.size(), 0);
  int written = 0;
  const auto point = [&]() {
    if (std::all_of(placed.begin(), placed.end(), [](uint64_t at) { return at == 0; })) return true;
    if (end > static_cast<uint64_t>(data_size) && !data.Sync()) {
      failed(kStatusWriteFailed, data, data.LastError());
      return false;
    }
    // Ids in a row (the usual case) go in one write.
    std::string run;
    uint32_t run_first = 0;
    const auto flush = [&]() {
      if (run.empty() || index.WriteAt(uint64_t{run_first} * 8, run.data(), run.size())) return true;
      failed(kStatusWriteFailed, index, index.LastError());
      return false;
    };
    for (size_t k = 0; k < todo.size(); ++k) {
      if (placed[k] == 0) continue;
      const uint32_t id = todo[k];
      if (!run.empty() && id != run_first + run.size() / 8) {
        if (!flush()) return false;
        run.clear();
      }
      if (run.empty()) run_first = id;
      char raw[8];
      EncodeFixed64(raw, placed[k]);
      run.append(raw, 8);
      written += placed[k] != kNoText;
    }
    return flush();
  };
  // The calling thread lets window messages run while it waits for room.
  const std::function<void()> pump = [] { plat::ui::ProcessMessages(); };
  const size_t threads =
      std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(plat::cpu::UsableCpuCount()), 8));
  std::vector<std::unique_ptr<QXWordsAdapter>> breakers;
  for (size_t i = 1; i < threads; ++i) breakers.push_back(area->WordBreaker->Clone());
  const auto work = [&](QXTextProcessor& tp, bool own) {
    plat::LargeMemory buffer;
    std::string small;        // the entries of most texts, in one buffer reused
    plat::LargeMemory large;  // a larger one, given back once written
    for (size_t k; queue.Next(k);) {
      const uint32_t id = todo[k];
      QXStoreView::TextPlace place;
      const auto read = [&](uint64_t from, uint64_t max, std::string_view& piece, uint64_t& total) {
        const bool got = place.chunk ? view.ReadText(place, from, max, buffer, piece)
                                     : view.FieldText(id, rid, iid, flags, from, max, buffer, piece, total, &place);
        if (got && place.chunk) total = place.length;
        return got;
      };
      // Find the text first: a document without one (deleted, or empty)
      // is marked as such, not looked at again.
      std::string_view none;
      uint64_t total = 0;
      if (!view.FieldText(id, rid, iid, flags, 0, 0, buffer, none, total, &place) || !place.chunk ||
          place.at > UINT32_MAX) {
        placed[k] = kNoText;
        continue;
      }
      // The record as it is now (a failed read: no entry this time).
      uint32_t record = 0;
      if (!view.RecordDigest(place, record)) continue;
      Header h;
      h.id = id;
      h.rid = static_cast<uint16_t>(rid);
      h.iid = static_cast<uint16_t>(iid);
      h.flags = flags;
      h.chunk = view.ChunkNumber(place);
      h.at = place.at;
      h.length = place.length;
      h.fingerprint = fingerprint;
      h.record = record;
      h.last = place.next_offset == 0;
      h.blocks = BlocksFor(place.length);
      SetSegments(h);
      const uint64_t size = EntryBytes(h);
      // A larger entry's memory comes in whole units (large pages).
      const uint64_t cost = size <= kSmallEntry ? size : (size + kLargeUnit - 1) / kLargeUnit * kLargeUnit;
      if (!queue.Take(cost, own ? pump : nullptr)) break;
      // The header, then the blocks filled in place.
      char* entry = nullptr;
      if (size <= kSmallEntry) {
        small.assign(static_cast<size_t>(size), '\0');
        entry = small.data();
      } else if (large.Allocate(static_cast<size_t>(size))) {
        entry = large.data();
      }
      bool made = false;
      if (entry) {
        const std::string head = EncodeHeader(h);
        std::memcpy(entry, head.data(), kHeaderSize);
        char* const blocks = entry + kHeaderSize;
        char* const segments = blocks + uint64_t{h.blocks} * kBlockSize;
        made = tp.WordPairsInPieces(read, kPieceBytes, [&](uint64_t pair, uint64_t at) {
          AddToBlock(blocks + uint64_t{BlockOf(pair, h.blocks)} * kBlockSize, pair, true);
          if (h.segments) {
            const uint64_t s = std::min<uint64_t>(at >> h.segment_shift, h.segments - 1);
            AddToBlock(segments + (uint64_t{BlockOf(pair, h.segment_blocks)} * h.segments + s) * kBlockSize, pair,
                       true);
          }
        });
        // Each block's check, once it holds all its pairs.
        const uint64_t n = (size - kHeaderSize) / kBlockSize;
        for (uint64_t b = 0; made && b < n; ++b) SealBlock(blocks + b * kBlockSize, id, b);
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!entry) {
          queue.Fail();
        } else if (made && !queue.Failed()) {
          // An entry not wholly written is pointed at by nothing.
          if (data.WriteAt(end, entry, static_cast<size_t>(size))) {
            placed[k] = end + 1;
          } else {
            write_error = data.LastError();
            queue.Fail();
          }
          end += size;
        }
      }
      queue.Give(cost);
      large.Free();
    }
  };
  // The calling thread lets window messages run while it reads.
  QXTextProcessor own(area, nullptr);
  queue.Run(
      breakers.size(),
      [&](size_t i) {
        QXTextProcessor tp(area, nullptr, breakers[i].get());
        work(tp, false);
      },
      [&] { work(own, true); });
  // What was made before a failure is kept (synced before anything points
  // at it). A build that made every entry it had to seals the files.
  if (!point()) return -1;
  if (write_error) return failed(kStatusWriteFailed, data, write_error);
  if (queue.Failed()) return -1;
  if (std::none_of(placed.begin(), placed.end(), [](uint64_t at) { return at == 0; }) && !seal())
    return failed(kStatusWriteFailed, index, index.LastError());
  return written;
}

}  // namespace phrasefilter
