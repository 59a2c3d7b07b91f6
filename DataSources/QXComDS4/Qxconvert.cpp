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

bool QXDocFile::Open(const std::string& path) {
  Close();
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // Asked first, so that nothing but a regular file is ever opened (opening
  // some devices already does something); asked again on the open handle in
  // case the entry was replaced in between.
  struct stat st;
  if (plat::seam::Stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (plat::seam::Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  mtime_ = static_cast<int64_t>(st.st_mtime);
  return true;
}

void QXDocFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool QXDocFile::ReadAt(uint64_t offset, size_t count, std::string& out) const {
  out.clear();
  if (fd_ < 0) return false;
  if (count > out.max_size() || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  out.resize(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd_, out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return false;
    }
    if (n == 0) break;  // the file is shorter now
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return true;
}

bool QXDocFile::ReadAll(std::string& out) const {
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
  return ReadAt(0, static_cast<size_t>(kMaxDocumentText), out);
}

bool GetFileDateTime(int fd, QX_FILEDATETIME& dt) {
  struct stat st;
  if (fd < 0 || plat::seam::Fstat(fd, &st) != 0) return false;
  MakeFileDateTime(dt, UnixToDateTime(static_cast<int64_t>(st.st_mtime), true));
  return true;
}

std::string FileDateTimeText(const std::string& path) {
  QX_FILEDATETIME dt;
  QXDocFile file;
  if (file.Open(path)) GetFileDateTime(file.Handle(), dt);
  return dt.Date + " " + dt.Time;
}

void UnixToDosDateTime(int64_t t, uint16_t& date, uint16_t& time) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  if (static_cast<int64_t>(tt) != t || !localtime_r(&tt, &tm)) tm.tm_year = t < 0 ? 0 : 300;
  const int year = tm.tm_year + 1900;
  if (year < 1980) {
    date = (1 << 5) | 1;
    time = 0;
  } else if (year > 2107) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
  } else {
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  }
}

std::string DosDateTimeHex(uint16_t date, uint16_t time) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", (static_cast<unsigned>(date) << 16) | time);
  return buf;
}

std::string ShownName(std::string_view os_bytes) { return plat::Utf8ToCp1251(os_bytes); }

bool WriteCommonFields(const std::string& path, QXRecBlock& record, QXCommonOrder order, QXDocFile& file) {
  if (!file.Open(path)) return false;
  QX_FILEDATETIME dt;
  MakeFileDateTime(dt, UnixToDateTime(file.WriteTime(), true));
  const std::string size = std::to_string(file.Size());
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
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  record.AddField("TXT", std::string())->Value = std::move(text);
}
