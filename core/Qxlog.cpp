/*
 * Appends text lines to the file in Name, opening, writing and closing it on every call, with the
 * local date and time in front when Flags is kTimeStamped.
 */
#include "core/Qxlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/Qxtext.h"

std::string LogDateTimeText() {
  QX_FILEDATETIME now;
  MakeFileDateTime(now, NowDateTime());
  return now.Date + " " + now.Time;
}

QXLog::QXLog(const std::string& path, int mode) : QXObject(path, mode) {}

void QXLog::Clear() {
  if (!Name.empty()) unlink(Name.c_str());
}

void QXLog::Write(const std::string& text) {
  if (Name.empty()) return;
  const std::string line = (Flags == kTimeStamped ? LogDateTimeText() + "  " + text : text) + "\n";
  const int fd = open(Name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line: writers of the same log interleave whole lines.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    // An interrupted write is retried; an error or a zero-byte write drops the rest of the line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}
