#include "search/Qxphrasefilter.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/Fixedint.h"
#include "core/Qxsubject.h"
#include "core/Qxwords.h"
#include "core/Storeview.h"
#include "platform/cpuusage.h"
#include "platform/largemem.h"
#include "platform/path.h"
#include "platform/ui.h"
#include "search/Qxdatamodule.h"
#include "search/Qxhelpers.h"
#include "search/Qxtextproc.h"

namespace phrasefilter {

namespace {

constexpr uint32_t kMagic = 0x46505746;  // "FWPF"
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
// that chose the block).
unsigned BitOf(uint64_t pair, int k) { return static_cast<unsigned>((pair >> (10 + 9 * k)) & 511); }

}  // namespace

std::string EncodeHeader(const Header& h) {
  std::string out(kHeaderSize, '\0');
  char* p = out.data();
  EncodeFixed32(p, kMagic);
  EncodeFixed32(p + 4, h.id);
  EncodeFixed32(p + 8, uint32_t{h.rid} | uint32_t{h.iid} << 16);
  EncodeFixed32(p + 12, h.flags);
  EncodeFixed32(p + 16, static_cast<uint32_t>(h.chunk));
  EncodeFixed64(p + 20, h.at);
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
  if (DecodeFixed32(p) != kMagic || DecodeFixed64(p + 56) != Checksum(p, 56)) return false;
  h.id = DecodeFixed32(p + 4);
  const uint32_t field = DecodeFixed32(p + 8);
  h.rid = static_cast<uint16_t>(field & 0xFFFF);
  h.iid = static_cast<uint16_t>(field >> 16);
  h.flags = DecodeFixed32(p + 12);
  h.chunk = static_cast<int32_t>(DecodeFixed32(p + 16));
  h.at = DecodeFixed64(p + 20);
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

uint32_t BlocksFor(uint64_t text_length) {
  // A counted word takes 6 bytes or more of text: 10 bits per pair with 6
  // bits set miss about 1 pair in 100.
  const uint64_t bits = text_length * 10 / 6 + 1;
  return static_cast<uint32_t>(std::clamp<uint64_t>((bits + 511) / 512, 1, kMaxBlocks));
}

uint32_t BlockOf(uint64_t pair, uint32_t blocks) {
  return blocks ? static_cast<uint32_t>((pair & 0xFFFFFFFFull) % blocks) : 0;
}

void AddToBlock(char* block, uint64_t pair) {
  for (int k = 0; k < kBitsPerPair; ++k) {
    const unsigned bit = BitOf(pair, k);
    block[bit / 8] = static_cast<char>(static_cast<unsigned char>(block[bit / 8]) | (1u << (bit % 8)));
  }
}

bool BlockHolds(const char* block, uint64_t pair) {
  for (int k = 0; k < kBitsPerPair; ++k) {
    const unsigned bit = BitOf(pair, k);
    if (!(static_cast<unsigned char>(block[bit / 8]) & (1u << (bit % 8)))) return false;
  }
  return true;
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

bool Reader::Find(uint32_t id, const Header& text, Entry& entry) const {
  if (!IsOpen() || id == 0 || text.fingerprint == 0) return false;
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
  entry.at = where - 1;
  // One read mostly serves: the header and the blocks right after it.
  entry.got = std::min<uint64_t>(sizeof entry.head, data_size_ - entry.at);
  if (data_.ReadAt(entry.at, entry.head, entry.got) != static_cast<int64_t>(entry.got)) return false;
  Header& h = entry.header;
  if (!DecodeHeader(std::string_view(entry.head, entry.got), h)) return false;
  if (h.id != id || h.rid != text.rid || h.iid != text.iid || h.flags != text.flags || h.fingerprint != text.fingerprint)
    return false;
  return data_size_ - entry.at >= EntryBytes(h);  // else cut short
}

bool Reader::Lacks(const Entry& entry, const std::vector<uint64_t>& pairs) const {
  const Header& h = entry.header;
  for (const uint64_t pair : pairs) {
    const uint64_t b = kHeaderSize + uint64_t{BlockOf(pair, h.blocks)} * kBlockSize;
    const char* block = entry.head + b;
    char far[kBlockSize];
    if (b + kBlockSize > entry.got) {
      if (data_.ReadAt(entry.at + b, far, sizeof far) != static_cast<int64_t>(sizeof far)) return false;
      block = far;
    }
    if (!BlockHolds(block, pair)) return true;
  }
  return false;
}

bool Reader::PairSegments(const Entry& entry, uint64_t pair, std::vector<char>& may, uint32_t& shift) const {
  const Header& h = entry.header;
  if (h.segments == 0) return false;
  // Block b of every segment, one after another.
  const uint64_t row = uint64_t{h.segments} * kBlockSize;
  const uint64_t at = entry.at + kHeaderSize + uint64_t{h.blocks} * kBlockSize + BlockOf(pair, h.segment_blocks) * row;
  std::string blocks(static_cast<size_t>(row), '\0');
  if (data_.ReadAt(at, blocks.data(), row) != static_cast<int64_t>(row)) return false;
  may.assign(h.segments, 0);
  for (uint32_t s = 0; s < h.segments; ++s) may[s] = BlockHolds(blocks.data() + uint64_t{s} * kBlockSize, pair) ? 1 : 0;
  shift = h.segment_shift;
  return true;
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

int Build(const std::string& folder, QXSubjectArea* area, uint64_t budget) {
  if (!area || !area->WordBreaker) return 0;
  const QXRecString* def = area->Recs.Find(area->DefaultRec);
  const uint64_t fingerprint = BreakerFingerprint(area);
  if (!def || fingerprint == 0) return 0;
  QXStoreView view(folder, false);
  if (!view.IsOpen() || view.Count() == 0) return 0;

  using plat::RandomFile;
  RandomFile data, index;
  if (data.Open(plat::path::Join(folder, kDataFile), RandomFile::Mode::ReadWrite) != plat::fileio::IoStatus::Ok &&
      data.Open(plat::path::Join(folder, kDataFile), RandomFile::Mode::Create, 0644) != plat::fileio::IoStatus::Ok)
    return -1;
  if (index.Open(plat::path::Join(folder, kIndexFile), RandomFile::Mode::ReadWrite) != plat::fileio::IoStatus::Ok &&
      index.Open(plat::path::Join(folder, kIndexFile), RandomFile::Mode::Create, 0644) != plat::fileio::IoStatus::Ok)
    return -1;
  const int64_t data_size = data.Size(), index_size = index.Size();
  if (data_size < 0 || index_size < 0) return -1;

  // The ids without an entry.
  const uint32_t count = view.Count();
  std::string slots(static_cast<size_t>(count + 1) * 8, '\0');
  const uint64_t have = std::min<uint64_t>(static_cast<uint64_t>(index_size), slots.size());
  if (have > 0 && index.ReadAt(0, slots.data(), have) != static_cast<int64_t>(have)) return -1;
  std::vector<uint32_t> todo;
  for (uint32_t id = 1; id <= count; ++id)
    if (DecodeFixed64(slots.data() + uint64_t{id} * 8) == 0) todo.push_back(id);
  if (todo.empty()) return 0;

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
  std::mutex mutex;  // the data file's end
  uint64_t end = static_cast<uint64_t>(data_size);
  // Each todo's index slot (where its entry begins, plus one; kNoText for
  // a document without a text; 0 for none made): the ids ascending.
  std::vector<uint64_t> placed(todo.size(), 0);
  int written = 0;
  const auto point = [&]() {
    if (std::all_of(placed.begin(), placed.end(), [](uint64_t at) { return at == 0; })) return true;
    if (end > static_cast<uint64_t>(data_size) && !data.Sync()) return false;
    // Ids in a row (the usual case) go in one write.
    std::string run;
    uint32_t run_first = 0;
    const auto flush = [&]() { return run.empty() || index.WriteAt(uint64_t{run_first} * 8, run.data(), run.size()); };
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
      if (!view.FieldText(id, rid, iid, flags, 0, 0, buffer, none, total, &place) || !place.chunk) {
        placed[k] = kNoText;
        continue;
      }
      Header h;
      h.id = id;
      h.rid = static_cast<uint16_t>(rid);
      h.iid = static_cast<uint16_t>(iid);
      h.flags = flags;
      h.chunk = view.ChunkNumber(place);
      h.at = place.at;
      h.length = place.length;
      h.fingerprint = fingerprint;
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
          AddToBlock(blocks + uint64_t{BlockOf(pair, h.blocks)} * kBlockSize, pair);
          if (h.segments) {
            const uint64_t s = std::min<uint64_t>(at >> h.segment_shift, h.segments - 1);
            AddToBlock(segments + (uint64_t{BlockOf(pair, h.segment_blocks)} * h.segments + s) * kBlockSize, pair);
          }
        });
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!entry) {
          queue.Fail();
        } else if (made && !queue.Failed()) {
          // An entry not wholly written is pointed at by nothing.
          if (data.WriteAt(end, entry, static_cast<size_t>(size))) placed[k] = end + 1;
          else queue.Fail();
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
  // at it).
  if (!point() || queue.Failed()) return -1;
  return written;
}

}  // namespace phrasefilter
