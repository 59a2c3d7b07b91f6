// ByteReader: the one way the workbook reader reads the bytes of a record,
// a formula's tokens or a record header. It carries its own end: a read
// that would go past it reads nothing, answers 0 and marks the reader
// failed, and the failure stays (like the mailbox reader's reads, which
// answer false outside the file). A handler reads all the fields it needs,
// then asks ok() once before it uses them, so a short record is refused as
// a whole and never half delivered.
//
// Offsets are either given (At reads, for records with fields at fixed
// places) or taken from the cursor (Next reads, for token streams). Values
// are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xls {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t size() const { return size_; }
  bool ok() const { return ok_; }
  // Whether n bytes at at lie inside (no failure is marked).
  bool Has(size_t at, size_t n) const { return at <= size_ && n <= size_ - at; }

  // Fixed places.
  uint8_t U8At(size_t at) { return Has(at, 1) ? data_[at] : Missing(); }
  uint16_t U16At(size_t at) {
    return Has(at, 2) ? static_cast<uint16_t>(data_[at] | data_[at + 1] << 8) : static_cast<uint16_t>(Missing());
  }
  uint32_t U32At(size_t at) {
    if (!Has(at, 4)) return Missing();
    return static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
           static_cast<uint32_t>(data_[at + 2]) << 16 | static_cast<uint32_t>(data_[at + 3]) << 24;
  }
  double F64At(size_t at) {
    if (!Has(at, 8)) return Missing();
    const uint64_t bits = static_cast<uint64_t>(U32At(at)) | static_cast<uint64_t>(U32At(at + 4)) << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // The n bytes at at, for the text converters (which take a pointer and a
  // count); null when they do not lie inside.
  const uint8_t* BytesAt(size_t at, size_t n) {
    if (!Has(at, n)) {
      Missing();
      return nullptr;
    }
    return data_ + at;
  }
  // The bytes from at to the end as a reader of their own (empty, and this
  // one failed, when at lies beyond the end).
  ByteReader From(size_t at) {
    if (at > size_) {
      Missing();
      return ByteReader(data_ + size_, 0);
    }
    return ByteReader(data_ + at, size_ - at);
  }

  // The cursor: reads at Pos() that move it on.
  size_t Pos() const { return pos_; }
  size_t Left() const { return size_ - pos_; }
  uint8_t Next8() { return Advance(U8At(pos_), 1); }
  uint16_t Next16() { return Advance(U16At(pos_), 2); }
  double NextF64() { return Advance(F64At(pos_), 8); }
  const uint8_t* NextBytes(size_t n) { return Advance(BytesAt(pos_, n), n); }
  // Moves the cursor n bytes on; fails (and stays) when fewer are left or
  // the reader failed before.
  void Skip(size_t n) {
    if (ok_ && Has(pos_, n)) pos_ += n;
    else Missing();
  }

 private:
  uint8_t Missing() {
    ok_ = false;
    return 0;
  }
  template <typename T>
  T Advance(T v, size_t n) {
    if (ok_) pos_ += n;
    return v;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace xls
