#include "DataSources/QXComDS4/server/Qxblockfile.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "DataSources/QXComDS4/server/Qxserverformat.h"
#include "core/Qxjournal.h"

using qxserver::kHeaderSize;

namespace {
// Pages of about 4 KiB: a miss costs one small read, and most records of a
// word's chain lie far apart anyway.
constexpr uint32_t kPageTarget = 4096;
}  // namespace

plat::fileio::IoStatus QXBlockFile::Open(const std::string& path, plat::RandomFile::Mode mode,
                                         uint32_t record_size) {
  Close();
  rec_ = record_size;
  inverse_ = rec_ > 1 ? UINT64_MAX / rec_ + 1 : 0;
  const plat::fileio::IoStatus st = file_.Open(path, mode);
  if (st != plat::fileio::IoStatus::Ok) return st;
  file_.AdviseRandom();
  const int64_t size = file_.Size();
  if (size < 0) {
    file_.Close();
    return plat::fileio::IoStatus::Error;
  }
  end_ = phys_end_ = static_cast<uint64_t>(size);
  buffer_.reset(new char[rec_]());
  cur_ = nullptr;
  cur_off_ = 0;
  return st;
}

void QXBlockFile::Close() {
  DropCache();
  map_ = nullptr;
  want_map_ = false;
  file_.Close();
  buffer_.reset();
  cur_ = nullptr;
  end_ = phys_end_ = 0;
}

bool QXBlockFile::RefreshEnd() {
  const int64_t size = file_.Size();
  if (size < 0) return false;
  const bool grown = static_cast<uint64_t>(size) != end_;
  end_ = phys_end_ = static_cast<uint64_t>(size);
  if (want_map_ && (grown || !map_)) map_ = file_.Map(end_);
  return true;
}

void QXBlockFile::MapForReading() {
  want_map_ = true;
  map_ = file_.Map(end_);
}

bool QXBlockFile::Journal(uint64_t offset, uint64_t n, bool sync) {
  if (!journal_ || journal_->BeforeWrite(slot_, offset, n, sync)) return true;
  error_ = journal_->Error() ? journal_->Error() : EIO;
  return false;
}

bool QXBlockFile::WriteFile(uint64_t offset, const void* data, size_t n) {
  if (!Journal(offset, n)) return false;
  if (file_.WriteAt(offset, data, n)) return true;
  error_ = file_.LastError() ? file_.LastError() : EIO;
  return false;
}

bool QXBlockFile::ReadHeader(char* out) {
  if (map_ && end_ >= kHeaderSize) {
    std::memcpy(out, map_, kHeaderSize);
    const plat::RandomFile::MapFault fault = file_.MappingFault();
    if (fault == plat::RandomFile::MapFault::ReadError) read_error_ = EIO;
    return fault == plat::RandomFile::MapFault::None;
  }
  const int64_t got = file_.ReadAt(0, out, kHeaderSize);
  if (got < 0) read_error_ = errno ? errno : EIO;
  return got == kHeaderSize;
}

bool QXBlockFile::WriteHeader(uint32_t offset, const char* data, uint32_t n) {
  if (!file_.IsOpen() || offset + n > kHeaderSize) return false;
  ++writes_;
  return WriteFile(offset, data, n);
}

uint64_t QXBlockFile::PageStart(uint32_t page) const {
  return kHeaderSize + static_cast<uint64_t>(page) * page_bytes_;
}

uint32_t QXBlockFile::PageBytesAt(uint32_t page) const {
  const uint64_t start = PageStart(page);
  if (end_ <= start) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(page_bytes_, end_ - start));
}

bool QXBlockFile::StartCache(uint64_t budget, bool warm) {
  DropCache();
  if (budget == 0 || rec_ == 0) return true;
  // A power of two of records per page, so that a page is a shift away.
  page_shift_ = 0;
  while ((2u << page_shift_) * rec_ <= kPageTarget) ++page_shift_;
  page_mask_ = (1u << page_shift_) - 1;
  page_bytes_ = (1u << page_shift_) * rec_;
  // A file never passes 2 GiB, so no more frames than that are of use; two
  // at least, so that a page can be loaded while another is current.
  const uint64_t most = qxserver::kFileLimit / page_bytes_ + 1;
  const uint64_t frames = std::clamp<uint64_t>(budget / page_bytes_, 2, most);
  // The arena is only reserved here; the OS gives memory as pages are used.
  if (!arena_.Allocate(static_cast<size_t>(frames) * page_bytes_)) return false;
  frames_ = static_cast<uint32_t>(frames);
  info_.assign(frames_, Frame{});
  table_.clear();
  used_ = hand_ = 0;
  cur_frame_ = -1;
  cur_ = nullptr;

  // Warm start: the file's first pages in one read.
  if (warm && end_ > kHeaderSize && phys_end_ > kHeaderSize) {
    const uint64_t pages = (end_ - kHeaderSize + page_bytes_ - 1) / page_bytes_;
    const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(pages, frames_));
    const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(k) * page_bytes_, phys_end_ - kHeaderSize);
    const int64_t got = file_.ReadAt(kHeaderSize, arena_.data(), want);
    ++reads_;
    if (got < 0) {
      read_error_ = errno ? errno : EIO;
      DropCache();
      return false;
    }
    std::memset(arena_.data() + got, 0, static_cast<size_t>(k) * page_bytes_ - static_cast<size_t>(got));
    table_.assign(k, -1);
    for (uint32_t f = 0; f < k; ++f) {
      info_[f] = Frame{f, false, false, false};
      table_[f] = static_cast<int32_t>(f);
    }
    used_ = k;
  }
  return true;
}

void QXBlockFile::DropCache() {
  arena_.Free();
  info_.clear();
  table_.clear();
  frames_ = used_ = hand_ = 0;
  cur_frame_ = -1;
  cur_ = nullptr;
}

bool QXBlockFile::WritePage(uint32_t f) {
  Frame& fr = info_[f];
  if (!fr.dirty) return true;
  const uint32_t n = PageBytesAt(fr.page);
  assert(PageStart(fr.page) + n <= qxserver::kFileLimit);
  ++writes_;
  if (n && !WriteFile(PageStart(fr.page), FrameData(f), n)) return false;
  phys_end_ = std::max(phys_end_, PageStart(fr.page) + n);
  fr.dirty = fr.held = false;
  return true;
}

void QXBlockFile::MarkDirty(Frame& fr) {
  fr.dirty = true;
  fr.held = journal_ && !journal_->Ready(slot_, PageStart(fr.page), PageBytesAt(fr.page));
}

bool QXBlockFile::LoadPage(uint32_t f, uint32_t page) {
  assert(f < frames_ && page < table_.size());
  char* data = FrameData(f);
  const uint64_t start = PageStart(page);
  uint64_t got = 0;
  if (start < phys_end_) {
    const uint64_t want = std::min<uint64_t>(page_bytes_, phys_end_ - start);
    ++reads_;
    const int64_t r = file_.ReadAt(start, data, want);
    if (r < 0) {
      read_error_ = errno ? errno : EIO;
      return false;
    }
    got = static_cast<uint64_t>(r);
  }
  std::memset(data + got, 0, page_bytes_ - got);
  info_[f] = Frame{page, false, true, false};
  table_[page] = static_cast<int32_t>(f);
  return true;
}

uint32_t QXBlockFile::Victim() {
  // The clock: a page used since the hand last passed gets another round;
  // the current record's page stays, and so does a held page (changed, its
  // old bytes not synced to the journal yet). Two rounds without a victim
  // leave only held pages: they all go out after one journal sync.
  uint32_t passed = 0;
  for (;;) {
    const uint32_t f = hand_;
    hand_ = hand_ + 1 == frames_ ? 0 : hand_ + 1;
    if (++passed > 2 * frames_) {
      ++spills_;
      if (!Flush()) return UINT32_MAX;
      passed = 0;
    }
    if (static_cast<int32_t>(f) == cur_frame_) continue;
    if (info_[f].ref) {
      info_[f].ref = false;
      continue;
    }
    if (info_[f].held) continue;
    return f;
  }
}

int32_t QXBlockFile::FrameFor(uint32_t page) {
  if (page < table_.size()) {
    const int32_t f = table_[page];
    if (f >= 0) {
      info_[static_cast<uint32_t>(f)].ref = true;
      return f;
    }
  } else {
    table_.resize(page + 1, -1);
  }
  uint32_t f;
  if (used_ < frames_) {
    f = used_++;
  } else {
    f = Victim();
    if (f == UINT32_MAX || !WritePage(f)) return -1;
    if (info_[f].page < table_.size()) table_[info_[f].page] = -1;
  }
  if (!LoadPage(f, page)) {
    // The frame holds no page now.
    info_[f] = Frame{UINT32_MAX, false, false, false};
    return -1;
  }
  return static_cast<int32_t>(f);
}

const char* QXBlockFile::ReadSlow(uint32_t offset, uint32_t record) {
  if (!file_.IsOpen()) return nullptr;
  if (!CacheOn()) {
    ++reads_;
    const int64_t got = file_.ReadAt(offset, buffer_.get(), rec_);
    if (got != static_cast<int64_t>(rec_)) {
      if (got < 0) read_error_ = errno ? errno : EIO;
      return nullptr;
    }
    cur_ = buffer_.get();
    cur_off_ = offset;
    return cur_;
  }
  const int32_t f = FrameFor(record >> page_shift_);
  if (f < 0) return nullptr;
  assert(info_[static_cast<uint32_t>(f)].page == record >> page_shift_);
  cur_frame_ = f;
  cur_ = FrameData(static_cast<uint32_t>(f)) + static_cast<size_t>(record & page_mask_) * rec_;
  cur_off_ = offset;
  return cur_;
}

bool QXBlockFile::Write() {
  if (!cur_) return false;
  if (!CacheOn()) {
    ++writes_;
    if (!WriteFile(cur_off_, cur_, rec_)) return false;
    phys_end_ = std::max<uint64_t>(phys_end_, static_cast<uint64_t>(cur_off_) + rec_);
    return true;
  }
  // The current record lies wholly in the current frame's page (a mapped
  // reader never writes).
  assert(!map_ && cur_frame_ >= 0 && static_cast<uint32_t>(cur_frame_) < used_);
  assert(cur_ >= FrameData(static_cast<uint32_t>(cur_frame_)) &&
         cur_ + rec_ <= FrameData(static_cast<uint32_t>(cur_frame_)) + page_bytes_);
  Frame& fr = info_[static_cast<uint32_t>(cur_frame_)];
  // A page's old bytes go to the journal when it is first changed (the file
  // still has them), unsynced: one sync then serves every page that leaves
  // the cache later, instead of one per page.
  if (!fr.dirty) {
    if (journal_ && !Journal(PageStart(fr.page), PageBytesAt(fr.page), false)) return false;
    MarkDirty(fr);
  }
  return true;
}

char* QXBlockFile::Append() {
  if (!file_.IsOpen() || end_ < kHeaderSize || end_ + rec_ > qxserver::kFileLimit) return nullptr;
  const uint32_t offset = static_cast<uint32_t>(end_);
  end_ += rec_;
  if (!CacheOn()) {
    std::memset(buffer_.get(), 0, rec_);
    cur_ = buffer_.get();
    cur_off_ = offset;
    if (!Write()) {
      end_ -= rec_;
      cur_ = nullptr;
      return nullptr;
    }
    return cur_;
  }
  if (!Read(offset)) {
    end_ -= rec_;
    return nullptr;
  }
  std::memset(cur_, 0, rec_);
  Frame& fr = info_[static_cast<uint32_t>(cur_frame_)];
  if (!fr.dirty) MarkDirty(fr);
  return cur_;
}

bool QXBlockFile::JournalChanged() {
  if (!journal_ || !file_.IsOpen()) return true;
  if (!Journal(0, 0, false)) return false;
  if (!CacheOn()) return true;
  for (uint32_t f = 0; f < used_; ++f)
    if (info_[f].dirty && !Journal(PageStart(info_[f].page), PageBytesAt(info_[f].page), false)) return false;
  return true;
}

bool QXBlockFile::Flush() {
  if (!CacheOn()) return true;
  std::vector<uint32_t> dirty;
  for (uint32_t f = 0; f < used_; ++f)
    if (info_[f].dirty) dirty.push_back(f);
  if (dirty.empty()) return true;
  std::sort(dirty.begin(), dirty.end(), [&](uint32_t a, uint32_t b) { return info_[a].page < info_[b].page; });
  if (journal_) {
    // Every page's old bytes go to the journal first, synced once.
    if (!JournalChanged()) return false;
    if (!journal_->Sync()) {
      error_ = journal_->Error() ? journal_->Error() : EIO;
      return false;
    }
  }
  // Each page goes out in a write of its own, even where changed pages lie
  // side by side: one long write makes the OS keep that stretch of the file
  // in large pages, and a later change of a few bytes there then dirties
  // (and writes back) a whole large page.
  bool ok = true;
  for (const uint32_t f : dirty) {
    const uint64_t start = PageStart(info_[f].page);
    const uint32_t bytes = PageBytesAt(info_[f].page);
    if (bytes) {
      ++writes_;
      if (!Journal(start, bytes)) {
        ok = false;
        continue;
      }
      if (!file_.WriteAt(start, FrameData(f), bytes)) {
        error_ = file_.LastError() ? file_.LastError() : EIO;
        ok = false;
        continue;
      }
      phys_end_ = std::max(phys_end_, start + bytes);
    }
    info_[f].dirty = info_[f].held = false;
  }
  return ok;
}
