// What every document converter of this library shares: opening the document
// file, its date-time texts, and the fields NAME, FOLDER, DATE, TIME, DATETIME
// and SIZE that begin each record, plus the TXT field that most of them end
// with. Paths are the OS's bytes; the fields are Windows-1251.
//
// A converter's select function:
//   QXDocFile file;
//   if (!WriteCommonFields(Source.RequestText, *set->RData, QXCommonOrder::SizeThenDateTime, file))
//     return 0;                  // no record
//   ... read the text from file, file.Close() ...
//   WriteTextField(*set->RData, text);
//   return 1;
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Qxtext.h"

class QXRecBlock;

// A document file open for reading (closed by the destructor).
class QXDocFile {
 public:
  QXDocFile() = default;
  ~QXDocFile() { Close(); }
  QXDocFile(const QXDocFile&) = delete;
  QXDocFile& operator=(const QXDocFile&) = delete;

  // Opens path for reading; symbolic links to files are followed. Only a
  // regular file opens: FIFOs, sockets, devices and folders fail at once and
  // never block. There is no exclusive open on this system: a file another
  // program is writing opens and reads as it stands.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }
  // The length and last-write time (seconds since the epoch) when opened.
  uint64_t Size() const { return size_; }
  int64_t WriteTime() const { return mtime_; }
  // Replaces out with up to count bytes from offset (fewer at the end of the
  // file); false on a read error.
  bool ReadAt(uint64_t offset, size_t count, std::string& out) const;
  // Replaces out with the file's bytes, at most Size() of them (a file that
  // grew meanwhile is read up to its length at opening).
  bool ReadAll(std::string& out) const;
  // ReadAll for a document's text: at most kMaxDocumentText bytes are read;
  // of a longer file the rest is not indexed, which one line on stderr
  // (converter: name) says. The cut keeps whole characters (TextCutLength),
  // so the text is read in the character set it would be read in whole.
  bool ReadText(std::string& out, const char* converter, const std::string& name) const;
  static constexpr uint64_t kMaxDocumentText = uint64_t{64} << 20;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  int64_t mtime_ = 0;
  std::string path_;
};

// The bytes a longer text keeps when it is cut to at most limit bytes:
// whole characters of the character set its reading takes it to be in, so
// that the reading sees the same set in the part kept. `bytes` is the text's
// start, up to kTextCutLookahead bytes past the limit. UTF-16 (a byte-order
// mark FF FE or FE FF): an even count, a high surrogate whose low one lies
// past the cut left out. UTF-8 (its byte-order mark, or valid UTF-8 before
// the cut): a letter the cut runs through (its continuation bytes go on past
// the limit) left out whole. Anything else (a single-byte code page) is cut
// at the limit.
size_t TextCutLength(std::string_view bytes, size_t limit);
inline constexpr size_t kTextCutLookahead = 3;

// The last-write date and time of an open file as MakeFileDateTime writes
// them (local time); false when the file cannot be asked.
bool GetFileDateTime(int fd, QX_FILEDATETIME& dt);
// Date text, one blank, time text of the file at path; a single blank when the
// file cannot be opened.
std::string FileDateTimeText(const std::string& path);

// The DOS date (upper 16 bits) and time (lower 16 bits) of a moment in local
// time. DOS dates run from 1980 to 2107 at two-second steps: earlier moments
// read as 1980-01-01 0:00:00, later ones as the last moment of 2107.
void UnixToDosDateTime(int64_t t, uint16_t& date, uint16_t& time);
// The two as one 32-bit value in lower-case hexadecimal without leading
// zeros (file rows carried it once; they carry FileChangeStamp now).
std::string DosDateTimeHex(uint16_t date, uint16_t time);

// The time stamp of a file row of the file-system source, which the file's
// document sign is made of: the file's modification and change times to the
// nanosecond and its inode number, folded into 13 upper-case hexadecimal
// digits (always 13, so that it and the size after it in the sign cannot run
// into each other). Any write changes the change time, whatever the
// modification time is set to afterwards, and a file put in place by a
// rename is another inode: a rewrite at the same size within the same second
// gets another stamp, on a file system that keeps times finer than seconds.
// Changing only the file's owner, mode or links changes it too.
std::string FileChangeStamp(int64_t mtime_s, int64_t mtime_ns, int64_t ctime_s, int64_t ctime_ns, uint64_t inode);

// Shown form (Windows-1251) of a name or folder given in the OS's bytes.
std::string ShownName(std::string_view os_bytes);

// Where SIZE goes among the common fields.
enum class QXCommonOrder {
  DateTimeThenSize,  // NAME, FOLDER, DATE, TIME, DATETIME, SIZE
  SizeThenDateTime,  // NAME, FOLDER, DATE, TIME, SIZE, DATETIME
};

// Opens path into file and appends the common fields to record: NAME the
// file's name, FOLDER its folder (no trailing "/" except for "/" itself),
// DATE and TIME of its last write, DATETIME the two with a blank between,
// SIZE its length in bytes (64-bit decimal). False, with nothing written,
// when the file cannot be opened. The file stays open for the text step.
bool WriteCommonFields(const std::string& path, QXRecBlock& record, QXCommonOrder order, QXDocFile& file);

// Appends TXT = text up to its first zero byte (text is moved in, not copied).
void WriteTextField(QXRecBlock& record, std::string text);
