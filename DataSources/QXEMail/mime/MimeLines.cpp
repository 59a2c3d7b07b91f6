#include "DataSources/QXEMail/mime/MimeLines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/seam.h"

namespace mime {

namespace {

// Bytes the counting pass reads at a time, and ForEach and OffsetOf at
// most: they start with kFirstRead (most parts and most steps from a mark
// are short) and double.
constexpr size_t kChunk = 256u << 10;
constexpr size_t kFirstRead = 8u << 10;

// A read buffer left uninitialised, grown by doubling up to kChunk.
class TReadBuffer {
 public:
  char* data() { return data_.get(); }
  size_t size() const { return size_; }
  void Grow() {
    if (size_ >= kChunk) return;
    size_ = size_ == 0 ? kFirstRead : std::min(kChunk, size_ * 2);
    data_ = std::make_unique_for_overwrite<char[]>(size_);
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

// The first CR or LF in [from, to), or to.
size_t FindBreak(const char* d, size_t from, size_t to) {
  for (size_t p = from; p < to; ++p) {
    const unsigned char c = static_cast<unsigned char>(d[p]);
    if (c <= '\r' && (c == '\r' || c == '\n')) return p;
  }
  return to;
}

}  // namespace

bool TStringLines::ForEach(size_t first, size_t count, const TLinePieceFn& fn) const {
  for (size_t i = first; i < first + count && i < lines_.size(); ++i)
    if (!fn(lines_[i], true)) return false;
  return true;
}

// --- TByteLines -------------------------------------------------------

std::unique_ptr<TByteLines> TByteLines::OpenFile(const std::string& path, std::string* error) {
  auto set_error = [&](int e) {
    if (error) *error = std::strerror(e);
  };
  // Non-blocking: a FIFO named like a message must not hang the reader.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    set_error(errno);
    return nullptr;
  }
  struct stat st;
  if (plat::seam::Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = errno;
    close(fd);
    if (error) *error = S_ISREG(st.st_mode) ? std::strerror(e) : "not a regular file";
    return nullptr;
  }
  std::unique_ptr<TByteLines> lines(new TByteLines());
  lines->fd_ = fd;
  lines->bytes_ = static_cast<uint64_t>(st.st_size);
  if (!lines->Count()) {
    if (error) *error = "the file could not be read";
    return nullptr;
  }
  return lines;
}

std::unique_ptr<TByteLines> TByteLines::Keep(std::string bytes) {
  std::unique_ptr<TByteLines> lines(new TByteLines());
  lines->kept_ = std::move(bytes);
  lines->memory_ = lines->kept_;
  lines->bytes_ = lines->memory_.size();
  lines->Count();
  return lines;
}

std::unique_ptr<TByteLines> TByteLines::Borrow(std::string_view bytes) {
  std::unique_ptr<TByteLines> lines(new TByteLines());
  lines->memory_ = bytes;
  lines->bytes_ = bytes.size();
  lines->Count();
  return lines;
}

TByteLines::~TByteLines() {
  if (fd_ >= 0) close(fd_);
}

size_t TByteLines::Read(uint64_t offset, char* to, size_t n) const {
  if (offset >= bytes_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, bytes_ - offset));
  if (fd_ < 0) {
    std::memcpy(to, memory_.data() + offset, n);
    return n;
  }
  size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fd_, to + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A file that shrank or failed under the reader: what is missing
      // reads as nothing, and the reader says so.
      failed_ = true;
      break;
    }
    done += static_cast<size_t>(got);
  }
  return done;
}

bool TByteLines::Count() {
  // Marks stay within kMaxMarks whatever the size.
  step_ = std::max<uint64_t>(kMarkStep, (bytes_ + kMaxMarks - 1) / kMaxMarks);
  marks_.clear();
  lines_ = 0;
  uint64_t next_mark = 0;  // the first line starting here or after gets a mark
  uint64_t start = 0;      // of the line under way
  bool skip_lf = false;    // a CR ended the last line: an LF right after it belongs to it
  auto line_ends = [&](uint64_t line_start) {
    if (line_start >= next_mark) {
      marks_.push_back({static_cast<uint64_t>(lines_), line_start});
      next_mark = (line_start / step_ + 1) * step_;
    }
    ++lines_;
  };
  std::string buf;
  const char* d = nullptr;
  for (uint64_t at = 0; at < bytes_;) {
    size_t got;
    if (fd_ < 0) {
      d = memory_.data() + at;
      got = static_cast<size_t>(bytes_ - at);
    } else {
      buf.resize(kChunk);
      got = Read(at, buf.data(), buf.size());
      if (got == 0) return false;
      d = buf.data();
    }
    size_t p = 0;
    if (skip_lf) {
      skip_lf = false;
      if (d[0] == '\n') {
        p = 1;
        start = at + 1;
      }
    }
    while (p < got) {
      const size_t q = FindBreak(d, p, got);
      if (q == got) break;
      line_ends(start);
      p = q + 1;
      if (d[q] == '\r') {
        if (p < got) {
          if (d[p] == '\n') ++p;
        } else {
          skip_lf = true;
        }
      }
      start = at + p;
    }
    at += got;
  }
  if (start < bytes_) line_ends(start);
  return !failed_;
}

size_t TByteLines::MarkOf(size_t i) const {
  const auto it = std::upper_bound(marks_.begin(), marks_.end(), static_cast<uint64_t>(i),
                                   [](uint64_t line, const Mark& m) { return line < m.line; });
  return static_cast<size_t>(it - marks_.begin()) - 1;
}

void TByteLines::LoadBlock(size_t mark) const {
  block_ = mark;
  const uint64_t begin = marks_[mark].offset;
  const bool last = mark + 1 == marks_.size();
  const uint64_t end = std::min(last ? bytes_ : marks_[mark + 1].offset, begin + step_ + kMaxLineView);
  const size_t count = (last ? lines_ : marks_[mark + 1].line) - marks_[mark].line;
  buffer_.resize(static_cast<size_t>(end - begin));
  buffer_.resize(Read(begin, buffer_.data(), buffer_.size()));
  starts_.assign(count, 0);
  ends_.assign(count, 0);
  const size_t n = buffer_.size();
  size_t p = 0;
  for (size_t j = 0; j < count; ++j) {
    // Every line of the block starts within step_ of its mark; the last
    // one may be cut off by the read's end (seen up to kMaxLineView).
    const size_t q = p < n ? FindBreak(buffer_.data(), p, n) : n;
    starts_[j] = static_cast<uint32_t>(std::min(p, n));
    ends_[j] = static_cast<uint32_t>(q);
    p = q + 1;
    if (q < n && buffer_[q] == '\r' && p < n && buffer_[p] == '\n') ++p;
  }
}

std::string_view TByteLines::operator[](size_t i) const {
  if (i >= lines_) return {};
  const size_t m = MarkOf(i);
  if (m != block_) LoadBlock(m);
  const size_t j = i - static_cast<size_t>(marks_[m].line);
  const size_t b = starts_[j];
  const size_t e = std::max<size_t>(b, ends_[j]);
  return std::string_view(buffer_).substr(b, std::min(e - b, kMaxLineView));
}

uint64_t TByteLines::OffsetOf(size_t i) const {
  const size_t m = MarkOf(i);
  uint64_t at = marks_[m].offset;
  size_t left = i - static_cast<size_t>(marks_[m].line);  // breaks still to pass
  TReadBuffer buf;
  bool skip_lf = false;
  while (left > 0 && at < bytes_) {
    buf.Grow();
    const size_t got = Read(at, buf.data(), buf.size());
    if (got == 0) return bytes_;
    size_t p = 0;
    if (skip_lf) {
      skip_lf = false;
      if (buf.data()[0] == '\n') p = 1;
    }
    while (left > 0 && p < got) {
      const size_t q = FindBreak(buf.data(), p, got);
      if (q == got) {
        p = got;
        break;
      }
      --left;
      p = q + 1;
      if (buf.data()[q] == '\r') {
        if (p < got) {
          if (buf.data()[p] == '\n') ++p;
        } else {
          skip_lf = true;
        }
      }
    }
    at += p;
    if (left == 0 && skip_lf && at < bytes_) {
      char c;
      if (Read(at, &c, 1) == 1 && c == '\n') ++at;
    }
  }
  return at;
}

bool TByteLines::ForEach(size_t first, size_t count, const TLinePieceFn& fn) const {
  if (count == 0 || first >= lines_) return true;
  count = std::min(count, lines_ - first);
  uint64_t at = OffsetOf(first);
  TReadBuffer buf;
  bool skip_lf = false, in_line = false;
  while (count > 0) {
    buf.Grow();
    const size_t got = Read(at, buf.data(), buf.size());
    if (got == 0) {
      // The last line has no break after it.
      if (in_line) return fn(std::string_view(), true) && !failed_;
      return !failed_;
    }
    size_t p = 0;
    if (skip_lf) {
      skip_lf = false;
      if (buf.data()[0] == '\n') p = 1;
    }
    while (count > 0 && p < got) {
      const size_t q = FindBreak(buf.data(), p, got);
      if (q == got) {
        if (!fn(std::string_view(buf.data() + p, got - p), false)) return false;
        in_line = true;
        p = got;
        break;
      }
      if (!fn(std::string_view(buf.data() + p, q - p), true)) return false;
      in_line = false;
      --count;
      p = q + 1;
      if (buf.data()[q] == '\r') {
        if (p < got) {
          if (buf.data()[p] == '\n') ++p;
        } else {
          skip_lf = true;
        }
      }
    }
    at += p;
    if (at >= bytes_ && count > 0) {
      if (in_line) return fn(std::string_view(), true) && !failed_;
      return !failed_;
    }
  }
  return !failed_;
}

}  // namespace mime
