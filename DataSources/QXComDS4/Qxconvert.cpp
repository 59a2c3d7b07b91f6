/*
 * Reads documents for the converters. QXDocFile opens only regular files and reads them by offset;
 * ReadText bounds how much text is taken, and TextCutLength keeps the cut from splitting a
 * character. The time helpers turn modification times into field text, DOS date and time words, or
 * a change stamp. WriteCommonFields opens the file and writes the common fields, leaving the file
 * open for the converter; WriteTextField then adds TXT.
 */
#include "DataSources/QXComDS4/Qxconvert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>

#include "core/Recs.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "platform/seam.h"

// Close comes first, so a failed Open leaves no earlier handle open. A path holding a NUL is
// refused because the C calls would see a shorter name.
bool QXDocFile::Open(const std::string& path) {
  Close();
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // Asked first, so that nothing but a regular file is ever opened (opening
  // some devices already does something); asked again on the open handle in
  // case the entry was replaced in between.
  struct stat st;
  if (plat::seam::Stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // O_NONBLOCK and O_NOCTTY matter only if the entry became a FIFO or terminal after the stat: the
  // open neither waits nor takes a controlling terminal.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (plat::seam::Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    close(fd);
    return false;
  }
  // The members change only after every check passes; on failure fd_ stays -1 from Close.
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  mtime_ = static_cast<int64_t>(st.st_mtime);
  path_ = path;
  return true;
}

void QXDocFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool QXDocFile::ReadAt(uint64_t offset, size_t count, std::string& out) const {
  out.clear();
  if (fd_ < 0) return false;
  // The offset must fit off_t, since pread takes one.
  if (count > out.max_size() || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  // A test's stand-in for a disk that cannot read the file.
  if (plat::seam::ReadFails(path_)) {
    errno = EIO;
    return false;
  }
  out.resize(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd_, out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return false;
    }
    // A file that shrank gives a short result and true; e.g. count 100 with 60 bytes left gives 60
    // bytes.
    if (n == 0) break;  // the file is shorter now
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return true;
}

bool QXDocFile::ReadAll(std::string& out) const {
  // A file larger than size_t can count cannot be held in one string.
  if (size_ > std::numeric_limits<size_t>::max()) {
    out.clear();
    return false;
  }
  return ReadAt(0, static_cast<size_t>(size_), out);
}

bool QXDocFile::ReadText(std::string& out, const char* converter, const std::string& name) const {
  if (size_ <= kMaxDocumentText) return ReadAll(out);
  // The same bound as a workbook's text: a document of gigabytes must not
  // take gigabytes of memory.
  std::string shown = name;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  std::fprintf(stderr, "%s: %s: longer than %llu MiB; the rest is not indexed\n", converter, shown.c_str(),
               static_cast<unsigned long long>(kMaxDocumentText >> 20));
  // A few bytes past the cut tell whether a letter runs through it.
  if (!ReadAt(0, static_cast<size_t>(kMaxDocumentText) + kTextCutLookahead, out)) return false;
  // The lookahead bytes are dropped here; the cut lands at the bound or a few bytes before it.
  out.resize(TextCutLength(out, static_cast<size_t>(kMaxDocumentText)));
  return true;
}

size_t TextCutLength(std::string_view bytes, size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // With a UTF-16 byte-order mark the cut is made even and steps back one unit after a high
  // surrogate, so no pair is split; e.g. limit 7 gives 6, or 4 when bytes 4-5 hold 0xD83D.
  if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    const bool little = byte(0) == 0xFF;
    size_t n = limit & ~size_t{1};
    if (n >= 4) {
      const unsigned unit = little ? byte(n - 2) | byte(n - 1) << 8 : byte(n - 2) << 8 | byte(n - 1);
      if (unit >= 0xD800 && unit <= 0xDBFF) n -= 2;
    }
    return n;
  }
  // The letter the byte at the limit belongs to: a continuation byte goes
  // back to its lead, at most three bytes.
  const auto continuation = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
  // Here bytes.size() exceeds limit, so byte(limit) exists; a byte that is not a continuation
  // starts a character, so nothing is split there.
  if (!continuation(limit)) return limit;
  size_t lead = limit;
  while (lead > 0 && limit - lead < 3 && continuation(lead - 1)) --lead;
  if (lead == 0) return limit;
  --lead;
  const unsigned char c = byte(lead);
  const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  // The cut moves back only when a complete sequence in the bytes read straddles the limit; e.g. a
  // three-byte lead at limit-1 runs to limit+1, so the cut becomes limit-1.
  if (length == 0 || lead + length <= limit || lead + length > bytes.size()) return limit;
  for (size_t i = lead + 1; i < lead + length; ++i)
    if (!continuation(i)) return limit;
  // Only a text read as UTF-8 loses the letter.
  const bool bom = limit >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF;
  // Without a UTF-8 mark, the cut moves back only when the text before the lead is valid UTF-8;
  // otherwise the bytes are taken as a single-byte code page, where any boundary is whole.
  return bom || plat::IsValidUtf8(bytes.substr(0, lead)) ? lead : limit;
}

bool GetFileDateTime(int fd, QX_FILEDATETIME& dt) {
  struct stat st;
  if (fd < 0 || plat::seam::Fstat(fd, &st) != 0) return false;
  // This is the same conversion as WriteCommonFields, so the text here matches a file's DATE and
  // TIME fields.
  MakeFileDateTime(dt, UnixToDateTime(static_cast<int64_t>(st.st_mtime), true));
  return true;
}

std::string FileDateTimeText(const std::string& path) {
  QX_FILEDATETIME dt;
  QXDocFile file;
  // A file that cannot be opened still gives a text, built from a default-constructed dt; no
  // failure is reported.
  if (file.Open(path)) GetFileDateTime(file.Handle(), dt);
  return dt.Date + " " + dt.Time;
}

void UnixToDosDateTime(int64_t t, uint16_t& date, uint16_t& time) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  // A time that does not fit time_t, or that localtime_r rejects, is pushed to year 1900 when
  // negative or 2200 otherwise, so it clamps below.
  if (static_cast<int64_t>(tt) != t || !localtime_r(&tt, &tm)) tm.tm_year = t < 0 ? 0 : 300;
  const int year = tm.tm_year + 1900;
  // Clamped to the DOS range: year 1980, month 1, day 1 at 0:00:00 at the low end; year 2107,
  // month 12, day 31 at 23:59:58 at the high end.
  if (year < 1980) {
    date = (1 << 5) | 1;
    time = 0;
  } else if (year > 2107) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
  } else {
    // Year offset 44, month 3, day 5 gives 0x5865; hour 14, minute 30, second 47 gives 0x73D7,
    // with seconds stored halved.
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  }
}

std::string DosDateTimeHex(uint16_t date, uint16_t time) {
  char buf[16];
  // The date goes in the high 16 bits, in lower-case hex with no leading zeros; e.g. 0x5865 and
  // 0x73D7 give "586573d7".
  std::snprintf(buf, sizeof buf, "%x", (static_cast<unsigned>(date) << 16) | time);
  return buf;
}

std::string FileChangeStamp(int64_t mtime_s, int64_t mtime_ns, int64_t ctime_s, int64_t ctime_ns, uint64_t inode) {
  // FNV-1a 64 over the five values' little-endian bytes; the top 52 bits.
  uint64_t h = 14695981039346656037ull;
  for (const uint64_t v : {static_cast<uint64_t>(mtime_s), static_cast<uint64_t>(mtime_ns), static_cast<uint64_t>(ctime_s),
                           static_cast<uint64_t>(ctime_ns), inode})
    for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
  char buf[24];
  // Thirteen hex digits hold exactly 52 bits, and the zero padding gives every stamp the same
  // length.
  std::snprintf(buf, sizeof buf, "%013llX", static_cast<unsigned long long>(h >> 12));
  return buf;
}

std::string ShownName(std::string_view os_bytes) { return plat::Utf8ToCp1251(os_bytes); }

// On failure the record is untouched. On success the file stays open in file for the caller to
// read on.
bool WriteCommonFields(const std::string& path, QXRecBlock& record, QXCommonOrder order, QXDocFile& file) {
  if (!file.Open(path)) return false;
  QX_FILEDATETIME dt;
  MakeFileDateTime(dt, UnixToDateTime(file.WriteTime(), true));
  const std::string size = std::to_string(file.Size());
  // NAME and FOLDER are the path's last part and its parent, converted from the OS's bytes to
  // Windows-1251.
  record.AddField("NAME", ShownName(plat::path::FileName(path)));
  record.AddField("FOLDER", ShownName(plat::path::Parent(path)));
  record.AddField("DATE", dt.Date);
  record.AddField("TIME", dt.Time);
  if (order == QXCommonOrder::DateTimeThenSize) {
    record.AddField("DATETIME", dt.Date + " " + dt.Time);
    record.AddField("SIZE", size);
  } else {
    record.AddField("SIZE", size);
    record.AddField("DATETIME", dt.Date + " " + dt.Time);
  }
  return true;
}

void WriteTextField(QXRecBlock& record, std::string text) {
  // The text ends at its first NUL; e.g. "ab\0cd" is stored as "ab".
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  // The field is added empty and the text is moved into its Value, rather than passed to AddField.
  record.AddField("TXT", std::string())->Value = std::move(text);
}
