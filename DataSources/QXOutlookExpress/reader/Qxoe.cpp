/*
 * Reads the mailbox files of the store. QXDbxReader gives bounded reads of one file through a
 * cached window, charging each read against an allowance computed from the file's size. QXOEFolder
 * walks a file's tables and runs in one of two modes chosen by Listing: it either records the
 * start position of each message chain as a decimal line in Messages, or it copies one chain into
 * an output file with CR LF line ends. QXOE finds the store folder through the registry, indexes
 * Folders.dbx in listing mode and adds one QXOEFolder for each mailbox file named there. reader_
 * points at a live reader only during ReadIndex and CopyMessage.
 */
#include "DataSources/QXOutlookExpress/reader/Qxoe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "core/Fixedint.h"
#include "core/Qxapp.h"
#include "core/Qxfiles.h"
#include "core/Qxreg.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "platform/seam.h"

namespace {

// Size of the cached read window. It is also the piece size when a chain is copied and the output
// buffer size that triggers a flush.
constexpr size_t kWindow = 64 * 1024;
// Reads larger than this bypass the window.
constexpr size_t kWindowedRead = 16 * 1024;
// The mark before a folder's names in a folder-name record.
constexpr uint32_t kFolderNameMark = 906;
// Has bits in 0xF0, so ReadIndex's (result & 0xF0) test starts recovery for it. The damage code 3
// has none of those bits and does not.
constexpr uint32_t kNoRecord = 0xF0;  // an entry points beyond the file

uint32_t Le32(const unsigned char* b) { return DecodeFixed32(b); }

// Eight zero-padded lowercase hex digits, e.g. 0x1F0 gives "000001f0".
std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.8x", v);
  return buf;
}

// Uses pread, so no file offset is shared between calls. A return of 0 (end of file) counts as
// failure, and EINTR is retried.
bool ReadFully(int fd, uint64_t pos, char* buf, size_t n) {
  while (n > 0) {
    const ssize_t r = pread(fd, buf, n, static_cast<off_t>(pos));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;  // an error, or the file shrank
    buf += r;
    pos += static_cast<uint64_t>(r);
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The folder's name as a path component: cleaned, and unique among the
// store's folders (two names may clean to the same text).
std::string UniqueComponent(std::set<std::string>& used, const std::string& display) {
  const std::string base = plat::path::CleanFileName(plat::Cp1251ToUtf8(display), "folder");
  std::string name = base;
  // Two folders that both clean to "Inbox" become "Inbox" and "Inbox (2)", and a third becomes
  // "Inbox (3)".
  for (int i = 2; !used.insert(name).second; ++i) name = base + " (" + std::to_string(i) + ")";
  return name;
}

}  // namespace

// Accepts only 1 to 10 ASCII digits, so the uint64_t sum cannot overflow, then rejects values
// above 4294967295. Leading zeros are accepted. value is left unchanged on any failure.
bool ParseDecimal32(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// ---------------------------------------------------------------------------
// QXDbxReader

bool QXDbxReader::Open(const std::string& path) {
  // Reopening releases the previous descriptor and window first.
  Close();
  // Non-blocking, so a FIFO in the store folder cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  // Only regular files are read; directories, FIFOs and devices fail here.
  if (plat::seam::Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  Size = static_cast<uint64_t>(st.st_size);
  // The allowance bounds the total bytes Read may deliver until the next Open; once it runs out,
  // Exhausted stays set.
  budget_ = WorkAllowance(Size);
  Exhausted = false;
  window_.clear();
  window_pos_ = 0;
  return true;
}

void QXDbxReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  window_.clear();
  window_.shrink_to_fit();
}

bool QXDbxReader::Fill(uint64_t pos, size_t n) {
  // A hit needs all of [pos, pos+n) inside the window. Otherwise the window reloads from pos
  // rounded down to 4096, e.g. pos 10000 loads from 8192, up to kWindow bytes or to the end of the
  // file. The final test fails when the file ends before pos+n.
  if (pos >= window_pos_ && pos - window_pos_ + n <= window_.size()) return true;
  const uint64_t start = pos & ~static_cast<uint64_t>(4095);
  const size_t len = static_cast<size_t>(std::min<uint64_t>(kWindow, Size - start));
  window_.resize(len);
  window_pos_ = start;
  if (!ReadFully(fd_, start, window_.data(), len)) {
    // A partial window must not answer later hit tests.
    window_.clear();
    return false;
  }
  return pos - window_pos_ + n <= window_.size();
}

bool QXDbxReader::Read(uint64_t pos, void* buf, size_t n) {
  if (fd_ < 0 || Exhausted) return false;
  // Written as n > Size - pos so that pos + n cannot overflow.
  if (pos > Size || n > Size - pos) return false;
  if (n > budget_) {
    Exhausted = true;
    return false;
  }
  budget_ -= n;
  // Large reads go straight to the file, so they do not evict the window.
  if (n > kWindowedRead) return ReadFully(fd_, pos, static_cast<char*>(buf), n);
  if (!Fill(pos, n)) return false;
  std::memcpy(buf, window_.data() + (pos - window_pos_), n);
  return true;
}

bool QXDbxReader::ReadU32(uint64_t pos, uint32_t& value) {
  unsigned char b[4];
  if (!Read(pos, b, 4)) return false;
  value = Le32(b);
  return true;
}

// Charges no allowance and ignores Exhausted, so RecoverTables can scan every value of the file
// without spending the budget that its WalkTable calls need.
bool QXDbxReader::ReadU32Free(uint64_t pos, uint32_t& value) {
  if (fd_ < 0 || pos > Size || Size - pos < 4) return false;
  if (!Fill(pos, 4)) return false;
  value = Le32(reinterpret_cast<const unsigned char*>(window_.data() + (pos - window_pos_)));
  return true;
}

// ---------------------------------------------------------------------------
// QXOEFolder

namespace {
// n values at pos.
bool ReadValues(QXDbxReader* r, uint64_t pos, uint32_t* out, size_t n) {
  // At most 8 values fit the 32-byte buffer; asking for more fails.
  unsigned char b[32];
  if (n > 8 || !r->Read(pos, b, 4 * n)) return false;
  for (size_t i = 0; i < n; ++i) out[i] = Le32(b + 4 * i);
  return true;
}
}  // namespace

QXOEFolder::QXOEFolder(const std::string& name, const std::string& path) : QXObject(name), Path(path) {}

QXOEFolder::~QXOEFolder() {
  if (out_fd_ >= 0) ::close(out_fd_);
}

void QXOEFolder::Report(const std::string& line, bool detail) const {
  if (Diagnostics && (!detail || DetailedDiagnostics)) Diagnostics(line);
}

// While Listing is set, EmitLine appends to Messages instead of writing, so ReadIndex fills the
// list. LastStatus keeps the reader's status after the reader is gone.
void QXOEFolder::Index() {
  Messages.clear();
  Sizes.Clear();
  Listing = true;
  const std::unique_ptr<QXDbxReader> reader = ReadIndex(Path);
  Listing = false;
  LastStatus = reader->Status;
  if (Cancelled()) {
    // Half a list would be kept for good: build it again next time.
    Messages.clear();
    return;
  }
  EstimateSizes(Messages, Sizes);
}

// Each message's size is the gap to the next message's position, capped at kIdMask; e.g. "2000"
// followed by "5000" gives 3000. A gap that cannot be computed gives 1000, and the last message
// always gets 10000, so an empty list still yields one size.
void QXOEFolder::EstimateSizes(const QXStrings& messages, TIDList& sizes) {
  sizes.Clear();
  for (size_t i = 0; i + 1 < messages.size(); ++i) {
    uint32_t size = 1000;
    uint32_t a = 0, b = 0;
    // Positions out of order would give a negative size.
    if (ParseDecimal32(messages[i], a) && a != 0 && ParseDecimal32(messages[i + 1], b) && b > a)
      size = std::min<uint32_t>(b - a, kIdMask);
    sizes.Add(size);
  }
  sizes.Add(10000);
}

// Records the failure in the reader so that Index copies it into LastStatus.
int QXOEFolder::OpenDbx(const std::string& path) {
  if (reader_->Open(path)) return QXDbxReader::kOk;
  reader_->Status = QXDbxReader::kCannotOpen;
  return QXDbxReader::kCannotOpen;
}

// The root table's position is the value at offset 48, with kDefaultRoot used for 0. The reader is
// returned even when the open fails, so its Status can be read. reader_ is reset so that it never
// outlives the reader.
std::unique_ptr<QXDbxReader> QXOEFolder::ReadIndex(const std::string& path) {
  auto reader = std::make_unique<QXDbxReader>();
  reader_ = reader.get();
  if (OpenDbx(path) == QXDbxReader::kOk) {
    uint32_t root = 0;
    reader_->ReadU32(48, root);
    if (root == 0) root = kDefaultRoot;
    const int result = WalkTable(root);
    if ((result & 0xF0) && !Cancelled()) {
      RecoverTables();
      reader_->Status = QXDbxReader::kRecovered;
    }
    if (reader_->Exhausted) Report("  Reading stopped: the file needs more work than its size allows");
    reader_->Visited.clear();
    reader_->Close();
  }
  reader_ = nullptr;
  return reader;
}

// A table starts with 6 values, the first equal to its own position; values 2 and 3 name child
// tables. 12-byte entries follow from pos+24, each holding a record and a child table. Each frame
// walks next0C, then next08, then its entries. Visited positions are skipped, so cycles end.
// Damage in a nested table only ends that table; only the root returns 3 or kNoRecord.
// Cancellation and exhaustion return 0.
int QXOEFolder::WalkTable(uint32_t position) {
  // The walk keeps its own stack, so deeply nested tables cannot exhaust the
  // thread's stack; the order is that of walking each table recursively.
  struct Frame {
    uint32_t pos, next08, next0C;
    int stage;
    uint64_t entry;
  };
  std::vector<Frame> stack;
  auto open = [&](uint32_t pos) -> int {
    if (reader_->WasVisited(pos)) return 0;
    uint32_t h[6];
    if (!ReadValues(reader_, pos, h, 6) || h[0] != pos) return 3;
    reader_->Visit(pos);
    // The table is already marked visited, so a table refused for depth is never tried again.
    if (stack.size() >= kMaxTableDepth) {
      Report("  Tables nested too deep at " + Hex8(pos));
      return 3;
    }
    stack.push_back({pos, h[2], h[3], 0, static_cast<uint64_t>(pos) + 24});
    return 0;
  };

  const int first = open(position);
  if (first != 0) return first;
  while (!stack.empty()) {
    if (Cancelled() || reader_->Exhausted) return 0;
    Frame& f = stack.back();
    if (f.stage == 0) {
      f.stage = 1;
      if (const uint32_t t = f.next0C) open(t);
      continue;
    }
    if (f.stage == 1) {
      f.stage = 2;
      if (const uint32_t t = f.next08) open(t);
      continue;
    }
    const bool root = stack.size() == 1;
    uint32_t e[3];
    if (!ReadValues(reader_, f.entry, e, 3)) {
      // Entries that run off the file end the table; the root is damaged.
      if (root) return 3;
      stack.pop_back();
      continue;
    }
    // An entry whose two positions both lie past the end of the file is taken as damage, not as
    // the end of the table.
    if (e[0] > reader_->Size && e[1] > reader_->Size) {
      if (root) return kNoRecord;
      stack.pop_back();
      continue;
    }
    if (e[0] == 0 && e[1] == 0) {
      stack.pop_back();
      continue;
    }
    // Advanced before open, because push_back may reallocate the stack.
    f.entry += 12;
    if (e[0]) ReadRecord(e[0]);
    if (e[1]) open(e[1]);  // f may move: it is not used after this
  }
  return 0;
}

// Visit fails for a position already seen, so each record is read once. From position+20 come
// 4-byte values: the low byte is an index and the upper 24 bits are data, e.g. 0x00123484 gives
// index 0x84 and position 0x1234. An index whose low 7 bits are zero ends the list.
int QXOEFolder::ReadRecord(uint32_t position) {
  if (!reader_->Visit(position)) return 0;
  uint32_t h[4];
  if (!ReadValues(reader_, position, h, 4) || h[0] != position) return 3;
  uint64_t p = static_cast<uint64_t>(position) + 16 + 4;  // one value is skipped
  bool have_text = false, text_flag = false, folder_name = false;
  uint32_t text_pos = 0;
  for (;;) {
    uint32_t e;
    if (Cancelled() || !reader_->ReadU32(p, e)) return 3;
    p += 4;
    const uint32_t index = e & 0xFF;
    if ((index & 0x7F) == 0) break;
    if (index == 0x84 && !have_text) {
      have_text = true;
      text_pos = e >> 8;
    }
    if (index == 0x83 || index == 0x8A) text_flag = true;
    if (index == 0x8A) {
      folder_name = true;
      break;
    }
  }
  // An inline 0x84 position wins, then a folder-name record; otherwise the second value after the
  // list starts the chain.
  if (have_text) return ReadChain(text_pos, text_flag);
  if (folder_name) {
    EmitLine(ReadFolderName(static_cast<uint64_t>(position) + 16));
    return 0;
  }
  uint32_t more[2];
  if (!ReadValues(reader_, p, more, 2)) return 3;
  return ReadChain(more[1], text_flag);
}

// Each block has a 16-byte header: its own position, then, at values 2 and 3, its data length and
// the next block's position, with 0 ending the chain. Listing records only the first block's
// position. Copying splits the data at LF, drops every CR and writes lines back with CR LF. Any
// failure returns 4.
int QXOEFolder::ReadChain(uint32_t position, bool /*text_flag*/) {
  std::unordered_set<uint32_t> seen;  // a chain that returns to a block ends there
  uint64_t copied = 0;
  std::string line;
  bool first = true;
  int result = 0;
  std::vector<char> data;
  for (uint32_t pos = position; pos != 0;) {
    if (Cancelled()) {
      result = 4;
      break;
    }
    if (!seen.insert(pos).second) {
      Report("- Fail reported at " + Hex8(pos) + " (the chain returns to this block)");
      result = 4;
      break;
    }
    uint32_t h[4];
    const bool read = ReadValues(reader_, pos, h, 4);
    if (!read || h[0] != pos) {
      Report("- Fail reported at " + Hex8(pos) + " (" + Hex8(read ? h[0] : 0) + ")");
      result = 4;
      break;
    }
    if (first) {
      Report(Hex8(pos) + " : ", true);
      if (Listing) EmitLine(std::to_string(pos));
      first = false;
    }
    if (!Listing) {
      // A block's data lies inside the file, and a chain never carries more
      // than the whole file: a damaged chain cannot make the copy grow.
      const uint32_t len = h[2];
      const uint64_t start = static_cast<uint64_t>(pos) + 16;
      // E.g. with Size 100000, a block at 99990 of length 20 has its data start at 100006, so the
      // copy stops.
      if (start + len > reader_->Size || copied + len > reader_->Size) {
        Report("- Fail reported at " + Hex8(pos) + " (length " + Hex8(len) + ")");
        result = 4;
        break;
      }
      uint64_t done = 0;
      while (done < len) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(len - done, kWindow));
        data.resize(piece);
        if (!reader_->Read(start + done, data.data(), piece)) {
          result = 4;
          break;
        }
        for (char c : data) {
          if (c == '\r') continue;
          if (c == '\n') {
            EmitLine(line);
            line.clear();
          } else {
            line.push_back(c);
          }
        }
        done += piece;
      }
      if (result != 0) {
        Report("- Fail reported at " + Hex8(pos) + " (unreadable data)");
        break;
      }
      copied += len;
    }
    pos = h[3];
  }
  if (!Listing) {
    // The bytes after the last line feed are a line too.
    if (!line.empty()) EmitLine(line);
    // A successful copy gets a final CR LF after its last line. A failed one is left as written,
    // without it.
    if (result == 0) WriteOut("\r\n", 2);
  }
  return result;
}

// Looks for kFolderNameMark among the first 100 values from position. The up to 256 bytes after it
// hold the display name and then the file name, each ended by NUL. The result is "display|file",
// or an empty string when there is no mark or a read fails; LoadStore skips an empty string
// because it has no bar.
std::string QXOEFolder::ReadFolderName(uint64_t position) {
  for (int i = 0; i < 100; ++i) {
    const uint64_t p = position + 4 * static_cast<uint64_t>(i);
    uint32_t v;
    if (!reader_->ReadU32(p, v)) return std::string();
    if (v != kFolderNameMark) continue;
    const uint64_t start = p + 4;
    const size_t n = start < reader_->Size ? static_cast<size_t>(std::min<uint64_t>(256, reader_->Size - start)) : 0;
    std::string raw(n, '\0');
    if (n > 0 && !reader_->Read(start, raw.data(), n)) return std::string();
    const size_t z = raw.find('\0');
    const std::string display = raw.substr(0, z);
    std::string file;
    if (z != std::string::npos) {
      const size_t z2 = raw.find('\0', z + 1);
      file = raw.substr(z + 1, z2 == std::string::npos ? std::string::npos : z2 - z - 1);
    }
    return display + "|" + file;
  }
  return std::string();
}

// Value a at offset 124 must name a block that starts with a. With c at a+4, the target is a+c+8;
// e.g. a 0x1000 and c 0x200 give 0x1208. The scan starts at target+4 in 4-byte steps. A value
// equal to its own offset becomes the candidate table, and each later value equal to the target
// walks the latest candidate.
void QXOEFolder::RecoverTables() {
  Report("  Trying to construct internal mailbox structure");
  uint32_t a = 0, self = 0, c = 0;
  if (!reader_->ReadU32Free(124, a) || a == 0) return;
  if (!reader_->ReadU32Free(a, self) || self != a) return;
  if (!reader_->ReadU32Free(static_cast<uint64_t>(a) + 4, c)) return;
  const uint64_t target = static_cast<uint64_t>(a) + c + 8;
  if (target > 0xFFFFFFFFu) return;  // no 32-bit value can name it
  const uint32_t t = static_cast<uint32_t>(target);
  Report("  Searching for " + Hex8(t));
  uint32_t candidate = 0;
  bool have_candidate = false;
  for (uint64_t p = target + 4; p + 4 <= reader_->Size; p += 4) {
    // Cancellation is checked about once per 64 KiB of offsets.
    if ((p & 0xFFFF) < 4 && Cancelled()) return;
    uint32_t v;
    if (!reader_->ReadU32Free(p, v)) return;
    if (v == p) {
      candidate = v;
      have_candidate = true;
    } else if (v == t && have_candidate) {
      Report("Trying possible table at " + Hex8(candidate));
      WalkTable(candidate);
    }
  }
}

// Uses a fresh reader with a full allowance for each copy. Listing must already be false.
int QXOEFolder::CopyMessage(const std::string& path, uint32_t position) {
  auto reader = std::make_unique<QXDbxReader>();
  reader_ = reader.get();
  int result = QXDbxReader::kCannotOpen;
  if (OpenDbx(path) == QXDbxReader::kOk) {
    result = ReadChain(position, false);
    if (reader_->Exhausted) Report("  Reading stopped: the file needs more work than its size allows");
    reader_->Close();
  }
  reader_ = nullptr;
  return result;
}

// number indexes the Messages built by Index. The file is truncated, created with mode 0600 and
// not opened through a symbolic link. True only when the chain copied without error and every
// write and the close succeeded; on failure the partial file is left in place.
bool QXOEFolder::ExtractMessage(int number, const std::string& path) {
  if (number < 0 || static_cast<size_t>(number) >= Messages.size()) return false;
  uint32_t position = 0;
  if (!ParseDecimal32(Messages[static_cast<size_t>(number)], position)) return false;
  Listing = false;
  out_fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out_fd_ < 0) return false;
  out_failed_ = false;
  out_buf_.clear();
  const int result = CopyMessage(Path, position);
  FlushOut();
  if (::close(out_fd_) != 0) out_failed_ = true;
  out_fd_ = -1;
  out_buf_.clear();
  out_buf_.shrink_to_fit();
  return result == 0 && !out_failed_;
}

void QXOEFolder::EmitLine(const std::string& text) {
  if (Listing) {
    Messages.push_back(text);
    return;
  }
  // Message files end their lines with CR LF.
  WriteOut(text.data(), text.size());
  WriteOut("\r\n", 2);
}

// After the first failed write, out_failed_ makes every later write a no-op.
bool QXOEFolder::WriteOut(const char* data, size_t n) {
  if (out_fd_ < 0 || out_failed_) return false;
  out_buf_.append(data, n);
  if (out_buf_.size() >= kWindow) FlushOut();
  return !out_failed_;
}

void QXOEFolder::FlushOut() {
  size_t done = 0;
  while (out_fd_ >= 0 && !out_failed_ && done < out_buf_.size()) {
    // A return of 0 is treated as failure, so the loop cannot spin. The buffer is emptied even
    // when the write fails.
    const ssize_t w = ::write(out_fd_, out_buf_.data() + done, out_buf_.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      out_failed_ = true;
      break;
    }
    done += static_cast<size_t>(w);
  }
  out_buf_.clear();
}

// ---------------------------------------------------------------------------
// QXOE

QXOE::QXOE(const std::string& name, const std::atomic<bool>* cancel, QXOEDiagnostics diagnostics)
    : QXClassAdapter<QXOEFolder>(name), cancel_(cancel), diagnostics_(std::move(diagnostics)) {
  // The log of an earlier run (<AppName>.log in the user's state folder).
  if (plat::path::IsAbsolute(AppPath)) DeleteAppLog();
  // All loading happens during construction, and cancel_ is consulted only then.
  LoadStore(StoreFolderFromRegistry());
  cancel_ = nullptr;  // the caller's flag lives for its call only
}

QXOE::~QXOE() { Clear(); }

// The Store Root value of the default identity under HKCU, with environment variables expanded. It
// is empty when the identity or the value is missing, or when the folder is not absolute.
std::string QXOE::StoreFolderFromRegistry() {
  const std::string identity = RegReadString(kHKCU, "Identities", "Default User ID");
  if (identity.empty()) return std::string();
  const std::string folder = ExpandEnvVars(
      RegReadString(kHKCU, "Identities\\" + identity + "\\Software\\Microsoft\\Outlook Express\\5.0", "Store Root"));
  // A relative folder would be taken from the host's current folder.
  return plat::path::IsAbsolute(folder) ? folder : std::string();
}

// Starts again from an empty store. An empty folder leaves it empty. A temporary QXOEFolder
// indexes Folders.dbx, whose listed lines are the "display|file" results of folder-name records.
void QXOE::LoadStore(const std::string& folder) {
  Clear();
  Folder = folder;
  Cancelled = false;
  if (folder.empty()) return;
  QXOEFolder list("Folders", plat::path::Join(folder, "Folders.dbx"));
  list.Cancel = cancel_;
  list.Diagnostics = diagnostics_;
  list.Index();
  // A cancelled load adds no folders and sets Cancelled.
  if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
    Cancelled = true;
    return;
  }
  std::set<std::string> used;
  for (const std::string& line : list.Messages) {
    // Display name, "|", file name; a file name never holds "|".
    const size_t bar = line.rfind('|');
    if (bar == std::string::npos) continue;
    const std::string display = line.substr(0, bar);
    const std::string file = line.substr(bar + 1);
    // The file name only has to contain ".DBX" somewhere, in any case.
    if (plat::UpperCase(file).find(".DBX") == std::string::npos) continue;
    // The mailbox file lies in the store folder itself.
    if (!plat::path::IsPlainName(file)) {
      if (diagnostics_) diagnostics_("  Skipped folder with file name outside the store: " + display);
      continue;
    }
    auto* f = new QXOEFolder(display, plat::path::Join(folder, file));
    f->Component = UniqueComponent(used, display);
    f->Diagnostics = diagnostics_;
    Add(f);
  }
}

// Display names may repeat, so only the first folder with that name is found.
QXOEFolder* QXOE::FindFolder(const std::string& name) const {
  for (QXOEFolder* f : *this)
    if (f->Name == name) return f;
  return nullptr;
}
