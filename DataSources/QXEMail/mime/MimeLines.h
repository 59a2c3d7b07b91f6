// The lines a message is read from. The reader takes a message apart by
// line numbers; its lines may be a list in memory, or the bytes of a message
// file (or of a part decoded in memory) that are never held whole: lines are
// found in one counting pass and read again from the bytes when asked for,
// so a message of any size is read within a bounded memory.
//
// Lines are split as SplitMessageLines splits them: at CR LF, LF or a lone
// CR; a line break at the very end does not start another line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Qxtext.h"

namespace mime {

// The most of one line the reader looks at (a header, a delimiter); a longer
// line is still read whole when its part is decoded.
inline constexpr size_t kMaxLineView = 1u << 20;

// A piece of a line and whether the line ends with it. A long line comes in
// several pieces; an empty line as one empty piece. Answers false to stop.
using TLinePieceFn = std::function<bool(std::string_view piece, bool line_end)>;

class TMimeLines {
 public:
  virtual ~TMimeLines() = default;
  virtual size_t size() const = 0;
  // Line i (i < size()), at most kMaxLineView bytes of it; the view stays
  // valid until the next call of this on the object. Not for several
  // threads at once.
  virtual std::string_view operator[](size_t i) const = 0;
  // Lines first to first + count - 1, whole, in order, in pieces. False
  // when fn stopped or the bytes could not be read. Any thread, at any time
  // (it shares nothing with operator[]).
  virtual bool ForEach(size_t first, size_t count, const TLinePieceFn& fn) const = 0;
  // True once a read of the underlying bytes failed.
  virtual bool ReadFailed() const { return false; }
};

// Lines of a list in memory, each given whole.
class TStringLines final : public TMimeLines {
 public:
  explicit TStringLines(const QXStrings& lines) : lines_(lines) {}
  size_t size() const override { return lines_.size(); }
  std::string_view operator[](size_t i) const override { return lines_[i]; }
  bool ForEach(size_t first, size_t count, const TLinePieceFn& fn) const override;

 private:
  const QXStrings& lines_;
};

// Lines first to first + count - 1 of other lines (which must outlive it).
class TRangeLines final : public TMimeLines {
 public:
  TRangeLines(const TMimeLines& lines, size_t first, size_t count) : lines_(lines), first_(first), count_(count) {}
  size_t size() const override { return count_; }
  std::string_view operator[](size_t i) const override { return lines_[first_ + i]; }
  bool ForEach(size_t first, size_t count, const TLinePieceFn& fn) const override {
    return lines_.ForEach(first_ + first, count, fn);
  }
  bool ReadFailed() const override { return lines_.ReadFailed(); }

 private:
  const TMimeLines& lines_;
  size_t first_, count_;
};

// Lines of bytes: a file read in place, or bytes in memory (kept, or
// borrowed from a text that outlives the object). Counting the lines reads
// the bytes once and keeps one mark (line number and offset) for about
// every kMarkStep bytes; a line is found again from the mark before it.
class TByteLines final : public TMimeLines {
 public:
  // Bytes between two marks, at least (more when the file is so large that
  // they would take more than kMaxMarks).
  static constexpr uint64_t kMarkStep = 64u << 10;
  static constexpr size_t kMaxMarks = 1u << 16;

  // A regular file, opened now and read through its descriptor; null with
  // error set (e.g. "No such file or directory") when it cannot be opened
  // or read.
  static std::unique_ptr<TByteLines> OpenFile(const std::string& path, std::string* error);
  // Bytes kept by the object.
  static std::unique_ptr<TByteLines> Keep(std::string bytes);
  // Bytes of a text that outlives the object.
  static std::unique_ptr<TByteLines> Borrow(std::string_view bytes);
  ~TByteLines() override;
  TByteLines(const TByteLines&) = delete;
  TByteLines& operator=(const TByteLines&) = delete;

  size_t size() const override { return lines_; }
  std::string_view operator[](size_t i) const override;
  bool ForEach(size_t first, size_t count, const TLinePieceFn& fn) const override;
  bool ReadFailed() const override { return failed_.load(); }
  uint64_t Bytes() const { return bytes_; }

 private:
  TByteLines() = default;
  struct Mark {
    uint64_t line;
    uint64_t offset;
  };
  // Up to n bytes at offset; the count read (short at the end, or on a
  // failed read, which sets failed_).
  size_t Read(uint64_t offset, char* to, size_t n) const;
  bool Count();
  // The mark at or before line i.
  size_t MarkOf(size_t i) const;
  // The offset of line i's first byte (reads from its mark on).
  uint64_t OffsetOf(size_t i) const;
  void LoadBlock(size_t mark) const;

  int fd_ = -1;
  std::string kept_;
  std::string_view memory_;
  uint64_t bytes_ = 0;
  size_t lines_ = 0;
  uint64_t step_ = kMarkStep;
  std::vector<Mark> marks_;
  mutable std::atomic<bool> failed_{false};
  // The lines of one mark's block, as operator[] read them last.
  mutable size_t block_ = SIZE_MAX;
  mutable std::string buffer_;
  mutable std::vector<uint32_t> starts_, ends_;  // in buffer_, per line of the block
};

}  // namespace mime
