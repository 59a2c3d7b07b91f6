/*
 * Turns a data set's answer into little-endian bytes and back: Encode walks the set and its
 * optional record block field by field into a Writer, and Decode reads the same fields in the same
 * order through a Reader. Both classes see only a callback, so one encoding serves the string of
 * EncodeSpilledAnswer and DecodeSpilledAnswer and the spill file of QXSpill. Put appends at the
 * file's end and notes where its bytes begin and how many there are; Take reads exactly that range
 * back. Encode and Decode must change together, as Decode refuses any other magic or version.
 */
#include "search/Qxspill.h"

#include <cstring>
#include <functional>
#include <limits>

#include "core/Qxdataset.h"
#include "core/Recs.h"

namespace {

constexpr char kMagic[4] = {'F', 'W', 'S', 'P'};
constexpr uint32_t kVersion = 1;

// Writes the encoding in pieces: small values gathered, a long value handed
// on as it lies (a 30 MiB text is never copied).
class Writer {
 public:
  explicit Writer(std::function<bool(const char*, size_t)> out) : out_(std::move(out)) {}
  void U8(uint8_t v) { small_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    for (int i = 0; i < 2; ++i) small_.push_back(static_cast<char>(v >> (8 * i)));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) small_.push_back(static_cast<char>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) small_.push_back(static_cast<char>(v >> (8 * i)));
  }
  // A value of kLong (65536) bytes or more first flushes what was gathered, so the output keeps
  // its order: 12 gathered bytes before a 100000-byte text give two calls of out_, 12 bytes then
  // 100000.
  void Bytes(const char* p, size_t n) {
    if (n < kLong) {
      small_.append(p, n);
      return;
    }
    Flush();
    // After a failed write ok_ stays false, every later write is skipped, and Finish reports the
    // failure.
    if (ok_) ok_ = out_(p, n);
  }
  void Str(const std::string& s) {
    U64(s.size());
    Bytes(s.data(), s.size());
  }
  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  static constexpr size_t kLong = 64 * 1024;
  void Flush() {
    if (ok_ && !small_.empty()) ok_ = out_(small_.data(), small_.size());
    small_.clear();
  }
  std::function<bool(const char*, size_t)> out_;
  std::string small_;
  bool ok_ = true;
};

// Reads the encoding back in pieces from where it lies; every length is
// checked against what is left.
class Reader {
 public:
  Reader(std::function<bool(uint64_t, char*, size_t)> in, uint64_t size) : in_(std::move(in)), left_(size) {}
  bool Take(char* p, size_t n) {
    // A read past what is left fails without calling in_; once failed, every later read fails too.
    if (!ok_ || n > left_ || !in_(at_, p, n)) return ok_ = false;
    at_ += n;
    left_ -= n;
    return true;
  }
  uint64_t UInt(int bytes) {
    char b[8] = {};
    // On failure the value is 0 and the error shows only through Ok or AtEnd, so Decode reads on
    // and checks at the end.
    if (!Take(b, static_cast<size_t>(bytes))) return 0;
    uint64_t v = 0;
    // Little-endian: the bytes 0x34, 0x12 read with bytes = 2 give 0x1234.
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[i]);
    return v;
  }
  uint8_t U8() { return static_cast<uint8_t>(UInt(1)); }
  uint16_t U16() { return static_cast<uint16_t>(UInt(2)); }
  uint32_t U32() { return static_cast<uint32_t>(UInt(4)); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  std::string Str() {
    const uint64_t n = UInt(8);
    std::string s;
    // The length is checked before resize, so a damaged length cannot ask for a huge allocation.
    if (!ok_ || n > left_) {
      ok_ = false;
      return s;
    }
    s.resize(static_cast<size_t>(n));
    Take(s.data(), s.size());
    return s;
  }
  bool Ok() const { return ok_; }
  bool AtEnd() const { return ok_ && left_ == 0; }
  uint64_t Left() const { return left_; }

 private:
  std::function<bool(uint64_t, char*, size_t)> in_;
  uint64_t at_ = 0;
  uint64_t left_;
  bool ok_ = true;
};

bool Spillable(const QXDataSet& set) { return !set.IDs && !set.Extra; }

bool Encode(const QXDataSet& set, Writer& w) {
  w.Bytes(kMagic, sizeof kMagic);
  w.U32(kVersion);
  w.Str(set.Name);
  w.Str(set.Title);
  w.I32(set.Flags);
  w.I32(set.Status);
  w.I32(set.FieldCount);
  w.I32(set.Row);
  w.I32(set.Result);
  w.I32(set.Command);
  w.Str(set.SourceName);
  w.Str(set.Table);
  w.U8(set.RData ? 1 : 0);
  if (const QXRecBlock* r = set.RData) {
    w.Str(r->Name);
    w.Str(r->Title);
    w.I32(r->ID);
    w.I32(r->Flags);
    w.I32(r->Status);
    w.U32(static_cast<uint32_t>(r->Count()));
    for (int i = 0; i < r->Count(); ++i) {
      const QXRecString* f = r->Items(i);
      w.I32(f ? f->ID : 0);
      w.Str(f ? f->Name : std::string());
      w.Str(f ? f->Title : std::string());
      w.I32(f ? f->Flags : 0);
      // A null record is written as an empty one with status 1, so it comes back as an empty
      // QXRecString, not as null.
      w.I32(f ? f->Status : 1);
      w.U16(f ? f->RID : 0);
      w.U16(f ? f->IID : 0);
      w.Str(f ? f->Value : std::string());
      const bool data = f && f->HasData();
      // -1 marks a record without data; Decode then sets no Data.
      w.I32(data ? f->DataLength : -1);
      if (data) w.Bytes(f->Data.get(), static_cast<size_t>(f->DataLength));
    }
  }
  return w.Finish();
}

std::unique_ptr<QXDataSet> Decode(Reader& r) {
  char magic[sizeof kMagic];
  if (!r.Take(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 || r.U32() != kVersion)
    return nullptr;
  auto set = std::make_unique<QXDataSet>(r.Str());
  set->Title = r.Str();
  set->Flags = r.I32();
  set->Status = r.I32();
  set->FieldCount = r.I32();
  set->Row = r.I32();
  set->Result = r.I32();
  set->Command = r.I32();
  set->SourceName = r.Str();
  set->Table = r.Str();
  if (r.U8() == 1) {
    auto records = std::make_unique<QXRecBlock>(r.Str());
    records->Title = r.Str();
    records->ID = r.I32();
    records->Flags = r.I32();
    records->Status = r.I32();
    const uint32_t n = r.U32();
    // The count comes from the bytes, so the loop also stops at the first failed read.
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
      auto f = std::make_unique<QXRecString>();
      f->ID = r.I32();
      f->Name = r.Str();
      f->Title = r.Str();
      f->Flags = r.I32();
      f->Status = r.I32();
      f->RID = r.U16();
      f->IID = r.U16();
      f->Value = r.Str();
      const int32_t length = r.I32();
      if (length >= 0) {
        // The data length is checked against what is left before the buffer is allocated.
        if (static_cast<uint64_t>(length) > r.Left()) return nullptr;
        auto data = std::make_unique<char[]>(static_cast<size_t>(length));
        r.Take(data.get(), static_cast<size_t>(length));
        f->Data = std::move(data);
        f->DataLength = length;
      }
      // A record whose reading failed is not added and is freed with its unique_ptr.
      if (r.Ok()) records->AddString(f.release());
    }
    set->RData = records.release();
  }
  // Trailing bytes or any earlier failed read (AtEnd requires ok_) make the whole decode null.
  if (!r.AtEnd()) return nullptr;
  return set;
}

}  // namespace

std::string EncodeSpilledAnswer(const QXDataSet& set) {
  std::string out;
  Writer w([&](const char* p, size_t n) {
    out.append(p, n);
    return true;
  });
  // Encode's answer is not needed: this writer never fails.
  Encode(set, w);
  return out;
}

std::unique_ptr<QXDataSet> DecodeSpilledAnswer(const std::string& bytes) {
  Reader r(
      [&](uint64_t at, char* p, size_t n) {
        // The Reader has already checked at + n against the string's size.
        std::memcpy(p, bytes.data() + at, n);
        return true;
      },
      bytes.size());
  return Decode(r);
}

bool QXSpill::Put(const QXDataSet& set, QXSpillPlace& place) {
  // The file is opened on the first Put.
  if (!Spillable(set) || (!file_.IsOpen() && !file_.Open())) return false;
  file_.Mark();
  // The answer's place starts at the file's size before writing; Bytes is how much it grew.
  place.At = file_.Size();
  Writer w([&](const char* p, size_t n) { return file_.Append(p, n); });
  if (!Encode(set, w)) return false;
  place.Bytes = file_.Size() - place.At;
  return true;
}

std::unique_ptr<QXDataSet> QXSpill::Take(const QXSpillPlace& place) const {
  // The range is checked as Bytes against Size minus At, which cannot overflow.
  if (!file_.IsOpen() || place.At > file_.Size() || place.Bytes > file_.Size() - place.At) return nullptr;
  // The Reader's offsets count from the answer's start, so place.At is added to each.
  Reader r([&](uint64_t at, char* p, size_t n) { return file_.ReadAt(place.At + at, p, n); }, place.Bytes);
  return Decode(r);
}

void QXSpill::Clear() { file_.Clear(); }
