/*
 * Serves mail stores from personal-folder files through libpff. PffSession lists the profile's
 * files as stores, and OpenPffStore opens one as a PffFile that the PffStore shares with every
 * folder, message and attachment later read from it. Each object first checks that the file is
 * unchanged and not cancelled, then reads values through ReadProp and its helpers and converts
 * texts to Windows-1251. Entry identifiers are built from the file's record key and item
 * identifiers, and Item decodes them back. Failures go to the shared file's Fail, which prints
 * them on stderr and keeps the last one.
 */
#include "DataSources/QXEMail/mapi/PffProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "charset/MimeDecoders.h"
#include "DataSources/QXEMail/mapi/MailProfile.h"
#include "DataSources/QXEMail/mapi/PffLibrary.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "platform/seam.h"

namespace mapi {
namespace {

using plat::com::E_FAIL;
using plat::com::HRESULT;
using plat::com::S_OK;

// Largest property, body or attachment read into memory.
constexpr size_t kMaxValueBytes = 256u << 20;
// Windows-1251 is the code page of 8-bit texts this system reads.
constexpr int kAsciiCodepage = 1251;
// Flag bytes of the store entry identifiers in the stores table.
const std::string kNoFlags(4, '\0');

// Each report is one stderr line prefixed "mail store: ", followed by the path and the reason that
// Fail put together.
void Report(const std::string& line) { std::fprintf(stderr, "mail store: %s\n", line.c_str()); }

// Reads of message contents counted for tests: when FW_MAILSTORE_READS
// names a file, each attachment table read and each attachment opened adds
// a line to it ("attachments <message>", "attachment <message> <n>").
void CountRead(const std::string& line) {
  // The variable is read once, at the first call, so later changes to the environment are not
  // seen.
  static const char* const file = std::getenv("FW_MAILSTORE_READS");
  if (!file || !*file) return;
  // The file is opened and closed for each line, with O_APPEND so every write goes to the current
  // end. A failure to open or to write is ignored.
  const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t n = write(fd, text.data(), text.size());
  close(fd);
}

// Owns one libpff error object. Its address is handed to the library's error out-parameter by
// writing &err, and the object is freed when the Error is reused or destroyed.
class Error {
 public:
  Error() = default;
  // Copies are deleted because two owners would free the same library error twice.
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { Clear(); }
  // Overloading & frees any error left by an earlier call before the library can write a new one.
  // One Error can therefore serve a chain of calls and keeps only the last failure's words.
  libpff_error_t** operator&() {
    Clear();
    return &e_;
  }
  // The library's words; empty when it gave none.
  std::string Text() const {
    if (!e_) return std::string();
    char buf[512] = {};
    // The library's text is cut to the 512-byte buffer. Trailing line breaks are dropped and inner
    // ones become spaces, so the reason fits on one report line.
    pff::Fn().error_sprint(e_, buf, sizeof buf);
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    for (char& c : s)
      if (c == '\n' || c == '\r') c = ' ';
    return s;
  }

 private:
  void Clear() {
    // Fn is reached only when an error exists. An Error built before the library is loaded, as in
    // PffFile::Open, therefore never calls Fn's abort path.
    if (e_) pff::Fn().error_free(&e_);
    e_ = nullptr;
  }
  libpff_error_t* e_ = nullptr;
};

// These deleters let unique_ptr free libpff handles; each library free function takes the address
// of the handle.
struct ItemFree {
  void operator()(libpff_item_t* i) const { pff::Fn().item_free(&i, nullptr); }
};
struct SetFree {
  void operator()(libpff_record_set_t* s) const { pff::Fn().record_set_free(&s, nullptr); }
};
struct EntryFree {
  void operator()(libpff_record_entry_t* e) const { pff::Fn().record_entry_free(&e, nullptr); }
};
using ItemPtr = std::unique_ptr<libpff_item_t, ItemFree>;
using SetPtr = std::unique_ptr<libpff_record_set_t, SetFree>;
using EntryPtr = std::unique_ptr<libpff_record_entry_t, EntryFree>;

// Reads four bytes starting at at as little-endian. For example, bytes 22 01 00 00 give 0x122,
// which is 290. The caller must make sure at + 4 fits.
uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}
// Appends v least significant byte first, the inverse of Le32.
void PutLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One open personal-folder file, shared by every object read from it; the
// items of the file are freed before it is closed.
class PffFile {
 public:
  // The object is made before any check, so its destructor frees the library handle on every early
  // return.
  static std::shared_ptr<PffFile> Open(const std::string& path, std::string* error) {
    auto f = std::shared_ptr<PffFile>(new PffFile(path));
    Error err;
    struct stat st;
    // Stat comes first, so a missing file or one that is not regular is refused without loading
    // the library.
    if (plat::seam::Stat(path.c_str(), &st) != 0) {
      if (error) *error = std::string("cannot be read: ") + std::strerror(errno);
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      if (error) *error = "not a readable file";
      return nullptr;
    }
    // The library is loaded by the first file opened.
    std::string why;
    if (!pff::Load(&why)) {
      if (error) *error = why;
      return nullptr;
    }
    if (pff::Fn().file_initialize(&f->file_, &err) != 1) {
      if (error) *error = "the reader cannot start: " + err.Text();
      return nullptr;
    }
    // The code page is set before file_open so that 8-bit texts in the file are decoded as
    // Windows-1251.
    pff::Fn().file_set_ascii_codepage(f->file_, kAsciiCodepage, nullptr);
    if (pff::Fn().file_open(f->file_, path.c_str(), LIBPFF_OPEN_READ, &err) != 1) {
      if (error) *error = err.Text().empty() ? "not a personal-folder file" : "not a personal-folder file: " + err.Text();
      return nullptr;
    }
    // opened_ is set only after a successful open, so the destructor closes only a file that was
    // opened. The stat taken before opening becomes the identity that Usable compares against.
    f->opened_ = true;
    f->dev_ = st.st_dev;
    f->ino_ = st.st_ino;
    f->size_ = st.st_size;
    f->mtime_ = st.st_mtim;
    libpff_item_t* store = nullptr;
    // A file without a message store item is refused as a whole.
    if (pff::Fn().file_get_message_store(f->file_, &store, &err) != 1 || !store) {
      if (error) *error = err.Text().empty() ? "no message store" : "no message store: " + err.Text();
      return nullptr;
    }
    f->store_.reset(store);
    return f;
  }

  ~PffFile() {
    // store_ is reset explicitly first; as a member it would otherwise be destroyed only after
    // this body has closed and freed the file.
    store_.reset();
    if (opened_) pff::Fn().file_close(file_, nullptr);
    if (file_) pff::Fn().file_free(&file_, nullptr);
  }

  libpff_file_t* File() const { return file_; }
  libpff_item_t* StoreItem() const { return store_.get(); }
  const std::string& Path() const { return path_; }

  // The file is still the one opened and no read was stopped.
  bool Usable() {
    // Once a read was aborted, the file stays unusable for the rest of its life.
    if (aborted_) return false;
    struct stat st;
    // Device, inode, size and modification time, down to the nanosecond, must all match the stat
    // taken at open. A file that was replaced or rewritten, or that can no longer be stat'ed,
    // fails.
    if (plat::seam::Stat(path_.c_str(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_ || st.st_size != size_ ||
        st.st_mtim.tv_sec != mtime_.tv_sec || st.st_mtim.tv_nsec != mtime_.tv_nsec) {
      // The change is reported only when it is first found; later calls fail quietly.
      if (!gone_reported_) Fail("the file vanished or changed since it was opened", std::string());
      gone_reported_ = true;
      return false;
    }
    return true;
  }
  // True (and the library told to stop) once the cancel flag is set.
  bool Cancelled() {
    if (aborted_) return true;
    // aborted_ latches, so the library is signalled at most once, and Usable fails from then on.
    if (!cancel_ || !cancel_->load(std::memory_order_relaxed)) return false;
    pff::Fn().file_signal_abort(file_, nullptr);
    aborted_ = true;
    return true;
  }
  void SetCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }

  // Notes why a read failed (reported once per reason); answers false, so a
  // caller can return it.
  bool Fail(const std::string& what, const std::string& reason) {
    std::string line = path_ + ": " + what;
    if (!reason.empty()) line += ": " + reason;
    // last_error_ is read and written only under error_mu_. A line equal to the previous one is
    // not printed again, but a line that comes back after a different failure is printed again.
    std::lock_guard<std::mutex> lock(error_mu_);
    if (line != last_error_) Report(line);
    last_error_ = std::move(line);
    return false;
  }
  std::string LastError() {
    std::lock_guard<std::mutex> lock(error_mu_);
    return last_error_;
  }

  // Filled by PffStore's constructor; every entry identifier of this file contains it.
  std::string RecordKey;  // 16 bytes

 private:
  explicit PffFile(std::string path) : path_(std::move(path)) {}
  libpff_file_t* file_ = nullptr;
  bool opened_ = false;
  ItemPtr store_;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  off_t size_ = 0;
  timespec mtime_{};
  bool aborted_ = false;
  bool gone_reported_ = false;
  const std::atomic<bool>* cancel_ = nullptr;
  std::mutex error_mu_;
  std::string last_error_;
};

using FilePtr = std::shared_ptr<PffFile>;

// ---------------------------------------------------------------------------
// Property values

bool EntryUtf8(libpff_record_entry_t* e, std::string& out) {
  // Asks the library for the size first, refuses sizes over kMaxValueBytes before allocating, and
  // answers an empty text for size 0.
  size_t size = 0;
  if (pff::Fn().record_entry_get_data_as_utf8_string_size(e, &size, nullptr) != 1) return false;
  if (size == 0) {
    out.clear();
    return true;
  }
  if (size > kMaxValueBytes) return false;
  std::string buf(size, '\0');
  if (pff::Fn().record_entry_get_data_as_utf8_string(e, reinterpret_cast<uint8_t*>(buf.data()), size, nullptr) != 1)
    return false;
  // The converted text may hold NUL bytes within the given size, so the string is cut at the first
  // NUL.
  buf.resize(strnlen(buf.data(), buf.size()));
  out = std::move(buf);
  return true;
}

// The entry of a record set of an item; null when the item has none, or
// (with *error set to the library's words) when it cannot be read.
EntryPtr FindEntry(libpff_item_t* item, uint32_t entry_type, int set_index = 0, std::string* error = nullptr) {
  // An answer of 0 means there is no such record set and returns null without a reason; only a
  // negative answer is damage.
  libpff_record_set_t* rs = nullptr;
  Error err;
  const int got = pff::Fn().item_get_record_set_by_index(item, set_index, &rs, &err);
  if (got != 1 || !rs) {
    if (got < 0 && error) *error = err.Text().empty() ? "a record set cannot be read" : err.Text();
    return nullptr;
  }
  SetPtr set(rs);
  libpff_record_entry_t* re = nullptr;
  // The lookup matches entry_type whatever value type is stored, so callers such as ReadUtf8 and
  // ReadProp check the type themselves.
  const uint8_t flags = LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE | LIBPFF_ENTRY_VALUE_FLAG_IGNORE_NAME_TO_ID_MAP;
  // As above, 0 means the set lacks the entry and a negative answer means it could not be read.
  const int found = pff::Fn().record_set_get_entry_by_type(rs, entry_type, 0, &re, flags, &err);
  if (found != 1 || !re) {
    if (found < 0 && error) *error = err.Text().empty() ? "a value cannot be read" : err.Text();
    return nullptr;
  }
  return EntryPtr(re);
}

// A text property as UTF-8 (8-bit or 16-bit in the file).
bool ReadUtf8(libpff_item_t* item, uint32_t entry_type, std::string& out, int set_index = 0) {
  // Takes the bare entry number, for example 0x3001 for the display name. A value stored as
  // anything but text answers false with no reason given.
  EntryPtr e = FindEntry(item, entry_type, set_index);
  if (!e) return false;
  uint32_t vt = 0;
  if (pff::Fn().record_entry_get_value_type(e.get(), &vt, nullptr) != 1) return false;
  if (vt != LIBPFF_VALUE_TYPE_STRING_ASCII && vt != LIBPFF_VALUE_TYPE_STRING_UNICODE) return false;
  return EntryUtf8(e.get(), out);
}

// One property by its tag: the file's value converted to the tag's type
// (16-bit texts answer the 8-bit tag). error gets the library's words when
// the property is there but cannot be read.
bool ReadProp(libpff_item_t* item, uint32_t tag, PropValue& v, int set_index = 0, std::string* error = nullptr) {
  // The upper 16 bits of the tag name the entry, so tag 0x0E080003 looks up entry 0x0E08.
  EntryPtr e = FindEntry(item, tag >> 16, set_index, error);
  if (!e) return false;
  Error err;
  // The entry is there: a value the library cannot give out is damage.
  auto failed = [&] {
    if (error) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08X", tag);
      *error = "property 0x" + std::string(hex) + " cannot be read" + (err.Text().empty() ? "" : ": " + err.Text());
    }
    return false;
  };
  uint32_t vt = 0;
  if (pff::Fn().record_entry_get_value_type(e.get(), &vt, &err) != 1) return failed();
  v = PropValue();
  v.Tag = tag;
  switch (PropType(tag)) {
    case PT_STRING8: {
      // A value of another type answers false without a reason, so to the caller the property is
      // absent, not damaged.
      if (vt != LIBPFF_VALUE_TYPE_STRING_ASCII && vt != LIBPFF_VALUE_TYPE_STRING_UNICODE) return false;
      std::string utf8;
      if (!EntryUtf8(e.get(), utf8)) return failed();
      // Texts stored as 8-bit or 16-bit both come out as UTF-8 and are then converted to
      // Windows-1251 for PT_STRING8.
      v.Bytes = plat::Utf8ToCp1251(utf8);
      return true;
    }
    case PT_LONG: {
      if (vt != LIBPFF_VALUE_TYPE_INTEGER_32BIT_SIGNED && vt != LIBPFF_VALUE_TYPE_INTEGER_16BIT_SIGNED) return false;
      size_t size = 0;
      // Sizes from 1 to 4 are accepted; a size of 0 or more than 4 is damage.
      if (pff::Fn().record_entry_get_data_size(e.get(), &size, &err) != 1 || size == 0 || size > 4) return failed();
      uint8_t buf[4] = {};
      if (pff::Fn().record_entry_get_data(e.get(), buf, size, &err) != 1) return failed();
      uint32_t u = 0;
      for (size_t i = 0; i < size; ++i) u |= static_cast<uint32_t>(buf[i]) << (8 * i);
      // The bytes are little-endian. A 2-byte value is sign-extended as 16-bit, so FE FF gives
      // 0xFFFE, which is -2. Any other size is taken as 32-bit, so a single byte FF gives 255.
      v.Long = size == 2 ? static_cast<int16_t>(u) : static_cast<int32_t>(u);
      return true;
    }
    case PT_SYSTIME: {
      if (vt != LIBPFF_VALUE_TYPE_FILETIME) return false;
      uint64_t ft = 0;
      if (pff::Fn().record_entry_get_data_as_filetime(e.get(), &ft, &err) != 1) return failed();
      v.FileTime = ft;
      return true;
    }
    case PT_BINARY: {
      if (vt != LIBPFF_VALUE_TYPE_BINARY_DATA) return false;
      size_t size = 0;
      if (pff::Fn().record_entry_get_data_size(e.get(), &size, &err) != 1) return failed();
      // A binary value over kMaxValueBytes answers false without counting as damage. Size 0
      // answers empty Bytes without a read.
      if (size > kMaxValueBytes) return false;
      v.Bytes.assign(size, '\0');
      if (size && pff::Fn().record_entry_get_data(e.get(), reinterpret_cast<uint8_t*>(v.Bytes.data()), size, &err) != 1)
        return failed();
      return true;
    }
    default:
      return false;
  }
}

// A subject as stored may begin with 0x01 and the length of its prefix
// ("RE: "); the text shown starts after that mark.
std::string StripSubjectMark(std::string s) {
  // Two bytes are dropped whenever the first one is 0x01, so "\x01\x04RE: Hi" becomes "RE: Hi".
  if (s.size() >= 2 && s[0] == '\x01') s.erase(0, 2);
  return s;
}

bool PlainBody(libpff_item_t* message, std::string& utf8) {
  size_t size = 0;
  // Follows the same size-then-fill pattern as EntryUtf8: the size is capped at kMaxValueBytes,
  // size 0 answers true with an empty text, and the result is cut at its first NUL.
  if (pff::Fn().message_get_plain_text_body_size(message, &size, nullptr) != 1 || size > kMaxValueBytes) return false;
  std::string buf(size, '\0');
  if (size && pff::Fn().message_get_plain_text_body(message, reinterpret_cast<uint8_t*>(buf.data()), size, nullptr) != 1)
    return false;
  buf.resize(strnlen(buf.data(), buf.size()));
  utf8 = std::move(buf);
  return true;
}

bool HtmlBody(libpff_item_t* message, std::string& bytes) {
  size_t size = 0;
  if (pff::Fn().message_get_html_body_size(message, &size, nullptr) != 1 || size > kMaxValueBytes) return false;
  std::string buf(size, '\0');
  if (size && pff::Fn().message_get_html_body(message, reinterpret_cast<uint8_t*>(buf.data()), size, nullptr) != 1)
    return false;
  while (!buf.empty() && buf.back() == '\0') buf.pop_back();
  bytes = std::move(buf);
  return true;
}

uint32_t ItemIdentifier(libpff_item_t* item) {
  uint32_t id = 0;
  // A failed lookup leaves 0, which then shows up in reasons, boundaries and entry identifiers.
  pff::Fn().item_get_identifier(item, &id, nullptr);
  return id;
}

uint8_t ItemType(libpff_item_t* item) {
  // Starts as UNDEFINED, so a failed call yields a type that IsMessageType and OpenFolder both
  // refuse.
  uint8_t t = LIBPFF_ITEM_TYPE_UNDEFINED;
  pff::Fn().item_get_type(item, &t, nullptr);
  return t;
}

// Item types that are messages to the mail code (every kind of item a
// folder holds).
bool IsMessageType(uint8_t t) {
  // Structural, undefined and unknown item types are refused; every other type counts as a
  // message, whatever it holds.
  switch (t) {
    case LIBPFF_ITEM_TYPE_UNDEFINED:
    case LIBPFF_ITEM_TYPE_ATTACHMENT:
    case LIBPFF_ITEM_TYPE_ATTACHMENTS:
    case LIBPFF_ITEM_TYPE_FOLDER:
    case LIBPFF_ITEM_TYPE_RECIPIENTS:
    case LIBPFF_ITEM_TYPE_SUB_ASSOCIATED_CONTENTS:
    case LIBPFF_ITEM_TYPE_SUB_FOLDERS:
    case LIBPFF_ITEM_TYPE_SUB_MESSAGES:
    case LIBPFF_ITEM_TYPE_UNKNOWN:
      return false;
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------
// Embedded messages as RFC 822 text

std::string HeaderText(std::string v) {
  // Tabs and line breaks become spaces, so a value can never start a header line of its own.
  for (char& c : v)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  bool ascii = true;
  for (unsigned char c : v)
    if (c >= 0x80) ascii = false;
  // A value with any byte of 0x80 or above is sent whole as one base64 encoded-word between
  // "=?utf-8?B?" and "?=".
  if (ascii) return v;
  return "=?utf-8?B?" + mime::EncodeBase64(v) + "?=";
}

std::string WrapBase64(const std::string& data) {
  const std::string b = mime::EncodeBase64(data);
  std::string out;
  // Output lines hold 76 characters and end in CRLF. For example, 100 base64 characters give one
  // line of 76 and one of 24, and empty data gives an empty text.
  for (size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
  return out;
}

std::string RfcDate(uint64_t filetime) {
  // A value of 0, or one with the top bit set, gives no date, so BuildMessageText writes no Date
  // line. A top-bit value would turn negative as int64.
  if (filetime == 0 || filetime >= 0x8000000000000000ull) return std::string();
  // Dividing by 10^7 gives whole seconds since 1601, which the subtraction rebases to the time_t
  // count that gmtime_r takes.
  const std::time_t t = static_cast<std::time_t>(static_cast<int64_t>(filetime / 10000000ull) - 11644473600ll);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return std::string();
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  // The date is always UTC and marked "+0000", with English day and month names that do not depend
  // on the locale. The day of the month is unpadded, while the time fields are zero-padded.
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// A file name for a Content-Disposition parameter: plain when it is ASCII
// without quotes, else in the RFC 2231 form.
std::string FileNameParameter(const std::string& utf8) {
  // Any control byte, any byte of 0x7F or above, a quote or a backslash forces the encoded form.
  bool plain = true;
  for (unsigned char c : utf8)
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') plain = false;
  if (plain) return "filename=\"" + utf8 + "\"";
  std::string out = "filename*=utf-8''";
  static const char kHex[] = "0123456789ABCDEF";
  // Only letters, digits, '.', '-' and '_' stay as they are; every other byte becomes %XX in
  // upper-case hex. For example, "é.txt" (C3 A9 in UTF-8) gives filename*=utf-8''%C3%A9.txt, and a
  // space becomes %20.
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Declared here because both are defined below their first callers.
bool AttachmentData(libpff_item_t* attachment, std::string& data);
bool BuildMessageText(libpff_item_t* item, int depth, std::string& out);

// The name an attachment is known by (UTF-8): its long file name, its short
// one, else its display name; embedded messages end in ".eml".
std::string AttachmentName(libpff_item_t* attachment, bool embedded) {
  std::string name;
  // Tries the long name (0x3707), then the short name (0x3704), then the display name (0x3001). An
  // empty long or short name counts as missing.
  if (!ReadUtf8(attachment, 0x3707, name) || name.empty())
    if (!ReadUtf8(attachment, 0x3704, name) || name.empty())
      if (!ReadUtf8(attachment, 0x3001, name)) name.clear();
  if (embedded) {
    if (name.empty()) {
      // An embedded message with no name takes the inner message's subject, with its mark
      // stripped.
      libpff_item_t* inner = nullptr;
      if (pff::Fn().attachment_get_item(attachment, &inner, nullptr) == 1 && inner) {
        ItemPtr hold(inner);
        if (ReadUtf8(inner, 0x0037, name)) name = StripSubjectMark(name);
      }
    }
    if (name.empty()) name = "message";
    // The ".eml" check ignores case: "Report" becomes "Report.eml", "a.EML" stays as it is, and
    // the default becomes "message.eml".
    if (name.size() < 4 || plat::UpperCase(name.substr(name.size() - 4)) != ".EML") name += ".eml";
  }
  return name;
}

// The attachment's kind (LIBPFF_ATTACHMENT_TYPE_...); 0 when it cannot be
// told, with error set to the library's words when that is damage.
int AttachmentKind(libpff_item_t* attachment, std::string* error = nullptr) {
  // Callers treat 0 as an unknown kind, from which no fallback values are derived and no part is
  // built.
  int type = 0;
  Error err;
  if (pff::Fn().attachment_get_type(attachment, &type, &err) != 1) {
    if (error) *error = "its kind cannot be read" + (err.Text().empty() ? std::string() : ": " + err.Text());
    return 0;
  }
  return type;
}

// An address that can stand in a header as it is: printable ASCII with an
// "@", none of the characters that end or split an address (a line break
// in the store's value would add headers of its own).
bool IsPlainAddress(const std::string& a) {
  if (a.empty() || a.size() > 320 || a.find('@') == std::string::npos) return false;
  for (unsigned char c : a)
    if (c <= 0x20 || c >= 0x7F || std::strchr("<>\"(),;:[]\\", c)) return false;
  return true;
}

// A message and its attachments as one RFC 822 text. An attachment or
// embedded message the store lists but cannot give fails the whole text:
// a copy of the message never goes out without a part.
bool BuildMessageText(libpff_item_t* item, int depth, std::string& out) {
  // depth bounds the recursion through nested embedded messages; a message nested deeper than
  // kMaxEmbeddedDepth fails the whole text.
  if (depth > kMaxEmbeddedDepth) return false;
  std::string from, from_addr, to, cc, subject, body, html;
  // Header values are optional: a failed read leaves the field empty, and that header is then left
  // out.
  ReadUtf8(item, 0x0042, from);
  ReadUtf8(item, 0x0065, from_addr);
  ReadUtf8(item, 0x0E04, to);
  ReadUtf8(item, 0x0E03, cc);
  if (ReadUtf8(item, 0x0037, subject)) subject = StripSubjectMark(subject);
  // An empty plain body counts as none, and only then is the HTML body read. When both are
  // missing, the result is an empty text/html part.
  const bool have_plain = PlainBody(item, body) && !body.empty();
  if (!have_plain) HtmlBody(item, html);
  PropValue when;
  uint64_t ft = 0;
  // Submit time is tried first, then delivery time, then creation time. The first readable one
  // dates the message, and if none can be read there is no Date line.
  if (ReadProp(item, 0x00390040, when) || ReadProp(item, 0x0E060040, when) || ReadProp(item, 0x30070040, when))
    ft = when.FileTime;

  std::string head;
  std::string sender = HeaderText(from);
  // The address goes in angle brackets after the name, or stands alone in brackets when the name
  // is empty.
  if (IsPlainAddress(from_addr)) sender += sender.empty() ? "<" + from_addr + ">" : " <" + from_addr + ">";
  // An address that was refused and no name: no From line at all.
  if (!sender.empty()) head += "From: " + sender + "\r\n";
  if (!to.empty()) head += "To: " + HeaderText(to) + "\r\n";
  if (!cc.empty()) head += "Cc: " + HeaderText(cc) + "\r\n";
  // The Subject line is always written, even when it is empty.
  head += "Subject: " + HeaderText(subject) + "\r\n";
  const std::string date = RfcDate(ft);
  if (!date.empty()) head += "Date: " + date + "\r\n";
  head += "MIME-Version: 1.0\r\n";

  // The body is base64 either of UTF-8 plain text or of the raw HTML bytes; no charset is given
  // for the HTML.
  const std::string body_part =
      have_plain ? "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + WrapBase64(body)
                 : "Content-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" + WrapBase64(html);

  int count = 0;
  // A failed count is taken as no attachments, which gives a single-part message.
  if (pff::Fn().message_get_number_of_attachments(item, &count, nullptr) != 1) count = 0;
  if (count <= 0) {
    out = head + body_part;
    // A single-part text larger than kMaxValueBytes is refused.
    return out.size() <= kMaxValueBytes;
  }
  // The boundary carries the depth and the item identifier, so an embedded message at depth 1 gets
  // a boundary different from its parent's at depth 0.
  const std::string boundary = "=_fernwhistle_" + std::to_string(depth) + "_" + std::to_string(ItemIdentifier(item));
  std::string text = head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  text += "--" + boundary + "\r\n" + body_part;
  for (int i = 0; i < count; ++i) {
    libpff_item_t* a = nullptr;
    // Any attachment that cannot be fetched fails the whole text.
    if (pff::Fn().message_get_attachment(item, i, &a, nullptr) != 1 || !a) return false;
    ItemPtr att(a);
    const int kind = AttachmentKind(a);
    std::string data;
    // Only the data and item kinds add a part. Attachments of other kinds, or whose kind cannot be
    // read (0), are left out of the text.
    if (kind == LIBPFF_ATTACHMENT_TYPE_DATA) {
      if (!AttachmentData(a, data)) return false;
      text += "--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n";
      text += "Content-Disposition: attachment; " + FileNameParameter(AttachmentName(a, false)) + "\r\n\r\n";
      text += WrapBase64(data);
    } else if (kind == LIBPFF_ATTACHMENT_TYPE_ITEM) {
      libpff_item_t* inner = nullptr;
      if (pff::Fn().attachment_get_item(a, &inner, nullptr) != 1 || !inner) return false;
      ItemPtr hold(inner);
      if (!BuildMessageText(inner, depth + 1, data)) return false;
      text += "--" + boundary + "\r\nContent-Type: message/rfc822\r\n";
      text += "Content-Disposition: attachment; " + FileNameParameter(AttachmentName(a, true)) + "\r\n\r\n";
      // The embedded message is placed inline and unencoded, followed by CRLF before the next
      // boundary.
      text += data + "\r\n";
    }
    // The size is checked after each part, so building stops as soon as the text passes
    // kMaxValueBytes.
    if (text.size() > kMaxValueBytes) return false;
  }
  text += "--" + boundary + "--\r\n";
  out = std::move(text);
  return true;
}

bool AttachmentData(libpff_item_t* attachment, std::string& data) {
  size64_t size = 0;
  // The size is checked against kMaxValueBytes before the buffer is allocated.
  if (pff::Fn().attachment_get_data_size(attachment, &size, nullptr) != 1 || size > kMaxValueBytes) return false;
  data.assign(static_cast<size_t>(size), '\0');
  size_t done = 0;
  // Seeking to 0 first makes a second read of the same attachment start from the beginning.
  if (pff::Fn().attachment_data_seek_offset(attachment, 0, SEEK_SET, nullptr) < 0) return false;
  while (done < data.size()) {
    const ssize_t n = pff::Fn().attachment_data_read_buffer(
        attachment, reinterpret_cast<uint8_t*>(data.data()) + done, data.size() - done, nullptr);
    // A read that answers 0 or less ends the loop, and any total short of the full size then
    // fails.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done != data.size()) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Objects

class PffAttach : public Attach {
 public:
  // Holds a share of the file so that it stays open while this attachment lives; number_ is the
  // index the attachment was opened with.
  PffAttach(FilePtr file, ItemPtr item, int number) : file_(std::move(file)), item_(std::move(item)), number_(number) {}
  bool GetProp(uint32_t tag, PropValue& v) override {
    if (!file_->Usable()) return false;
    std::string error;
    // The kind is read for every tag. If that read fails, its reason stays in error and is
    // reported as damage should the property read fail as well.
    const int kind = AttachmentKind(item_.get(), &error);
    const bool embedded = kind == LIBPFF_ATTACHMENT_TYPE_ITEM;
    bool got = false;
    switch (tag) {
      case PR_ATTACH_NUM:
        v = PropValue();
        v.Tag = tag;
        // Answered from the number given at open, without reading the file.
        v.Long = number_;
        return true;
      case PR_ATTACH_METHOD:
        got = ReadProp(item_.get(), tag, v, 0, &error);
        // A method is derived only when the item lacks the property (no reason given) and the kind
        // is known: data gives 1, an embedded item 5, a reference 2 and any other kind 0.
        if (!got && error.empty() && kind != 0) {
          v = PropValue();
          v.Tag = tag;
          v.Long = kind == LIBPFF_ATTACHMENT_TYPE_DATA ? 1 : embedded ? 5 : kind == LIBPFF_ATTACHMENT_TYPE_REFERENCE ? 2 : 0;
          got = true;
        }
        break;
      case PR_ATTACH_SIZE:
        got = ReadProp(item_.get(), tag, v, 0, &error);
        // A data attachment without a stored size falls back to its data size, given only when it
        // fits in int32_t (at most 0x7FFFFFFF). A larger size answers false with no reason.
        if (!got && error.empty() && kind == LIBPFF_ATTACHMENT_TYPE_DATA) {
          size64_t size = 0;
          Error err;
          if (pff::Fn().attachment_get_data_size(item_.get(), &size, &err) != 1) {
            error = "its size cannot be read" + (err.Text().empty() ? std::string() : ": " + err.Text());
          } else if (size <= 0x7FFFFFFF) {
            v = PropValue();
            v.Tag = tag;
            v.Long = static_cast<int32_t>(size);
            got = true;
          }
        }
        break;
      case PR_ATTACH_LONG_FILENAME:
      case PR_ATTACH_FILENAME:
        // An embedded message always answers the name built by AttachmentName, ending in ".eml",
        // for both name tags, converted to Windows-1251.
        if (embedded) {
          v = PropValue();
          v.Tag = tag;
          v.Bytes = plat::Utf8ToCp1251(AttachmentName(item_.get(), true));
          return true;
        }
        got = ReadProp(item_.get(), tag, v, 0, &error);
        break;
      default:
        got = ReadProp(item_.get(), tag, v, 0, &error);
        break;
    }
    // Damage is reported only when no value came back and some read gave a reason; a missing
    // property stays silent.
    if (!got && !error.empty()) Damaged(error);
    return got;
  }
  bool OpenStream(uint32_t tag, std::string& data) override {
    // Only the attachment data tag has a stream, and a cancelled file answers false before any
    // read.
    if (tag != PR_ATTACH_DATA_BIN || !file_->Usable() || file_->Cancelled()) return false;
    std::string error;
    const int kind = AttachmentKind(item_.get(), &error);
    if (!error.empty()) return Damaged(error);
    if (kind == LIBPFF_ATTACHMENT_TYPE_DATA)
      return AttachmentData(item_.get(), data) || Damaged("its data cannot be read");
    // Other kinds, such as references, have no stream, and that is not damage.
    if (kind != LIBPFF_ATTACHMENT_TYPE_ITEM) return false;
    libpff_item_t* inner = nullptr;
    Error err;
    if (pff::Fn().attachment_get_item(item_.get(), &inner, &err) != 1 || !inner)
      return Damaged("its message cannot be read" + (err.Text().empty() ? std::string() : ": " + err.Text()));
    ItemPtr hold(inner);
    // An embedded message is rebuilt as RFC 822 text starting at depth 1, so the depth limit also
    // counts this attachment level.
    if (BuildMessageText(inner, 1, data)) return true;
    return Damaged("its message cannot be rebuilt");
  }
  bool ReadError() override { return read_error_; }

 private:
  bool Damaged(const std::string& why) {
    // Once any read was damaged, read_error_ stays set for the rest of the object's life.
    read_error_ = true;
    return file_->Fail("attachment " + std::to_string(number_) + " cannot be read", why);
  }

  FilePtr file_;
  ItemPtr item_;
  int number_;
  bool read_error_ = false;
};

class PffMessage : public Message {
 public:
  PffMessage(FilePtr file, ItemPtr item) : file_(std::move(file)), item_(std::move(item)) {}
  bool GetProp(uint32_t tag, PropValue& v) override {
    if (!file_->Usable()) return false;
    // PR_BODY comes from the message's plain-text body rather than from a record entry, and is
    // converted from UTF-8 to Windows-1251.
    if (tag == PR_BODY) {
      std::string utf8;
      if (!PlainBody(item_.get(), utf8)) return false;
      v = PropValue();
      v.Tag = tag;
      v.Bytes = plat::Utf8ToCp1251(utf8);
      return true;
    }
    if (!ReadProp(item_.get(), tag, v)) return false;
    // Subjects lose their prefix mark here, as they do in table rows.
    if (tag == PR_SUBJECT) v.Bytes = StripSubjectMark(v.Bytes);
    return true;
  }
  bool OpenStream(uint32_t tag, std::string& data) override {
    if (!file_->Usable()) return false;
    if (tag == PR_BODY) {
      std::string utf8;
      if (!PlainBody(item_.get(), utf8)) return false;
      data = plat::Utf8ToCp1251(utf8);
      return true;
    }
    // The HTML body is answered as raw bytes, without conversion.
    if (tag == PR_BODY_HTML) return HtmlBody(item_.get(), data);
    PropValue v;
    // Any other tag is read as binary under its entry number. PR_SUBJECT 0x0037001E, for example,
    // is read as 0x00370102, which only an entry stored as binary answers.
    if (!ReadProp(item_.get(), (tag & 0xFFFF0000u) | PT_BINARY, v)) return false;
    data = std::move(v.Bytes);
    return true;
  }
  bool AttachmentTable(std::vector<Row>& rows) override {
    rows.clear();
    if (!file_->Usable()) return false;
    // The read is counted before the count is attempted, so failed reads are counted too.
    CountRead("attachments " + std::to_string(ItemIdentifier(item_.get())));
    int count = 0;
    Error err;
    if (pff::Fn().message_get_number_of_attachments(item_.get(), &count, &err) != 1)
      return file_->Fail("the attachments of message " + std::to_string(ItemIdentifier(item_.get())) +
                             " cannot be counted",
                         err.Text());
    // Rows hold only PR_ATTACH_NUM, from 0 to count - 1, so a count of 3 gives rows 0, 1 and 2. No
    // attachment is opened to build them.
    for (int i = 0; i < count; ++i) {
      PropValue n;
      n.Tag = PR_ATTACH_NUM;
      n.Long = i;
      rows.push_back({n});
    }
    return true;
  }
  bool AsRfc822(std::string& text) override {
    // A cancelled or changed file answers false without a reason of its own; a failed build notes
    // the message identifier.
    if (!file_->Usable() || file_->Cancelled()) return false;
    if (BuildMessageText(item_.get(), 0, text)) return true;
    return file_->Fail("message " + std::to_string(ItemIdentifier(item_.get())) + " cannot be written out",
                       std::string());
  }
  std::unique_ptr<Attach> OpenAttach(int32_t number) override {
    // A negative number is refused before the read is counted. Any other number the library cannot
    // give is reported together with the message identifier.
    if (!file_->Usable() || number < 0) return nullptr;
    CountRead("attachment " + std::to_string(ItemIdentifier(item_.get())) + " " + std::to_string(number));
    libpff_item_t* a = nullptr;
    Error err;
    if (pff::Fn().message_get_attachment(item_.get(), number, &a, &err) != 1 || !a) {
      file_->Fail("attachment " + std::to_string(number) + " of message " + std::to_string(ItemIdentifier(item_.get())) +
                      " cannot be read",
                  err.Text());
      return nullptr;
    }
    // The attachment gets its own share of the file, so the file stays open as long as the
    // attachment lives, even after the message is gone.
    return std::make_unique<PffAttach>(file_, ItemPtr(a), number);
  }

 private:
  FilePtr file_;
  ItemPtr item_;
};

// Builds the 24-byte entry identifier: four flag bytes, the 16-byte record key, then nid
// little-endian. For example, nid 290 ends in 22 01 00 00.
std::string EntryIdOf(const PffFile& file, uint32_t nid) {
  std::string id = kNoFlags + file.RecordKey;
  PutLe32(id, nid);
  return id;
}

class PffFolder : public Folder {
 public:
  PffFolder(FilePtr file, ItemPtr item) : file_(std::move(file)), item_(std::move(item)) {}
  bool GetProp(uint32_t tag, PropValue& v) override {
    if (!file_->Usable()) return false;
    // The entry identifier is built from the item's identifier rather than read from the file, so
    // it matches what Item decodes.
    if (tag == PR_ENTRYID) {
      v = PropValue();
      v.Tag = tag;
      v.Bytes = EntryIdOf(*file_, ItemIdentifier(item_.get()));
      return true;
    }
    return ReadProp(item_.get(), tag, v);
  }
  bool OpenStream(uint32_t, std::string&) override { return false; }
  bool HierarchyTable(std::vector<Row>& rows) override {
    rows.clear();
    if (!file_->Usable()) return false;
    int count = 0;
    Error err;
    // A failed count is noted and answers false with no rows.
    if (pff::Fn().folder_get_number_of_sub_folders(item_.get(), &count, &err) != 1)
      return file_->Fail("the subfolders of folder " + Name() + " cannot be counted", err.Text());
    for (int i = 0; i < count; ++i) {
      // Cancellation and file changes are checked before every subfolder, and every failure
      // empties the rows, so a caller never sees part of a table.
      if (file_->Cancelled() || !file_->Usable()) {
        rows.clear();
        return false;
      }
      libpff_item_t* sub = nullptr;
      if (pff::Fn().folder_get_sub_folder(item_.get(), i, &sub, &err) != 1 || !sub) {
        rows.clear();
        // Positions in the reason are 1-based, so the first subfolder is "subfolder 1".
        return file_->Fail("subfolder " + std::to_string(i + 1) + " of folder " + Name() + " cannot be read", err.Text());
      }
      ItemPtr hold(sub);
      Row row;
      if (!TableRow(sub, false, row)) {
        rows.clear();
        return false;
      }
      rows.push_back(std::move(row));
    }
    return true;
  }
  bool ContentsTable(std::vector<Row>& rows) override {
    rows.clear();
    if (!file_->Usable()) return false;
    int count = 0;
    Error err;
    if (pff::Fn().folder_get_number_of_sub_messages(item_.get(), &count, &err) != 1)
      return file_->Fail("the messages of folder " + Name() + " cannot be counted", err.Text());
    // The same rules as HierarchyTable apply, over the folder's messages, with message rows from
    // TableRow.
    for (int i = 0; i < count; ++i) {
      if (file_->Cancelled() || !file_->Usable()) {
        rows.clear();
        return false;
      }
      libpff_item_t* sub = nullptr;
      if (pff::Fn().folder_get_sub_message(item_.get(), i, &sub, &err) != 1 || !sub) {
        rows.clear();
        return file_->Fail("message " + std::to_string(i + 1) + " of folder " + Name() + " cannot be read", err.Text());
      }
      ItemPtr hold(sub);
      Row row;
      if (!TableRow(sub, true, row)) {
        rows.clear();
        return false;
      }
      rows.push_back(std::move(row));
    }
    return true;
  }

 private:
  // The folder as the reasons name it: its display name in quotes, else its
  // identifier.
  std::string Name() {
    std::string name;
    // The name is read again on each call and is used only to word reasons.
    if (ReadUtf8(item_.get(), 0x3001, name) && !name.empty()) return "\"" + name + "\"";
    return std::to_string(ItemIdentifier(item_.get()));
  }

  // One row of a table; false (the reason noted) when a value the item has
  // cannot be read.
  bool TableRow(libpff_item_t* item, bool message, Row& row) {
    // The entry identifier is always the first column, whatever else the item lacks.
    PropValue id;
    id.Tag = PR_ENTRYID;
    id.Bytes = EntryIdOf(*file_, ItemIdentifier(item));
    row.push_back(id);
    PropValue v;
    std::string error;
    if (message) {
      // A message's subject, with its mark stripped, stands as its PR_DISPLAY_NAME, and its size
      // follows when present.
      if (ReadProp(item, PR_SUBJECT, v, 0, &error)) {
        v.Tag = PR_DISPLAY_NAME;
        v.Bytes = StripSubjectMark(v.Bytes);
        row.push_back(v);
      }
      if (ReadProp(item, PR_MESSAGE_SIZE, v, 0, &error)) row.push_back(v);
    } else {
      std::string name;
      // A folder's display name is accepted only as text, so a value of any other type leaves that
      // column out.
      if (ReadUtf8(item, 0x3001, name)) {
        v = PropValue();
        v.Tag = PR_DISPLAY_NAME;
        v.Bytes = plat::Utf8ToCp1251(name);
        row.push_back(v);
      }
    }
    // A missing value just leaves its column out, but a reason from any of these reads fails the
    // row, even when later reads succeeded.
    if (ReadProp(item, PR_LAST_MODIFICATION_TIME, v, 0, &error)) row.push_back(v);
    if (!error.empty())
      return file_->Fail(std::string(message ? "message " : "folder ") + std::to_string(ItemIdentifier(item)) +
                             " in folder " + Name() + " cannot be read",
                         error);
    return true;
  }

  FilePtr file_;
  ItemPtr item_;
};

class PffStore : public MsgStore {
 public:
  explicit PffStore(FilePtr file) : file_(std::move(file)) {
    PropValue v;
    // The record key must be exactly 16 bytes; otherwise a 16-byte filler is used, so every
    // identifier keeps the 24-byte layout that Item checks.
    if (ReadProp(file_->StoreItem(), PR_RECORD_KEY, v) && v.Bytes.size() == 16) file_->RecordKey = v.Bytes;
    else file_->RecordKey.assign(16, '\0');
    // A stored subtree identifier is kept only when it is 24 bytes long. Otherwise the root
    // folder's identifier built by EntryIdOf takes its place, and when neither exists subtree_
    // stays empty.
    if (ReadProp(file_->StoreItem(), PR_IPM_SUBTREE_ENTRYID, v) && v.Bytes.size() == 24) {
      subtree_ = v.Bytes;
    } else {
      libpff_item_t* root = nullptr;
      if (pff::Fn().file_get_root_folder(file_->File(), &root, nullptr) == 1 && root) {
        ItemPtr hold(root);
        subtree_ = EntryIdOf(*file_, ItemIdentifier(root));
      }
    }
  }
  bool GetProp(uint32_t tag, PropValue& v) override {
    if (!file_->Usable()) return false;
    if (tag == PR_IPM_SUBTREE_ENTRYID) {
      if (subtree_.empty()) return false;
      v = PropValue();
      v.Tag = tag;
      v.Bytes = subtree_;
      return true;
    }
    // Other tags come from the message store item; only PR_DISPLAY_NAME has a fallback.
    if (ReadProp(file_->StoreItem(), tag, v)) return true;
    if (tag != PR_DISPLAY_NAME) return false;
    // A file without a display name is known by its file name.
    v = PropValue();
    v.Tag = tag;
    std::string name = plat::path::FileName(file_->Path());
    const std::string ext = plat::path::Extension(name);
    // The name is the file name minus the extension that Extension reports, and is kept whole when
    // the extension is the whole name.
    if (!ext.empty() && ext.size() < name.size()) name.resize(name.size() - ext.size());
    v.Bytes = plat::Utf8ToCp1251(name);
    return true;
  }
  bool OpenStream(uint32_t, std::string&) override { return false; }
  std::unique_ptr<Message> OpenEntry(const std::string& entryid, uint32_t& type) override {
    ItemPtr item = Item(entryid);
    if (!item) return nullptr;
    const uint8_t t = ItemType(item.get());
    // A folder sets type but answers null, so callers must open it with OpenFolder.
    if (t == LIBPFF_ITEM_TYPE_FOLDER) {
      type = MAPI_FOLDER;
      return nullptr;
    }
    // A structural item answers null and leaves type untouched.
    if (!IsMessageType(t)) return nullptr;
    type = MAPI_MESSAGE;
    return std::make_unique<PffMessage>(file_, std::move(item));
  }
  std::unique_ptr<Folder> OpenFolder(const std::string& entryid) override {
    ItemPtr item = Item(entryid);
    // Only folder items open here; a message's identifier answers null.
    if (!item || ItemType(item.get()) != LIBPFF_ITEM_TYPE_FOLDER) return nullptr;
    return std::make_unique<PffFolder>(file_, std::move(item));
  }
  // The files this provider reads keep no receive folder it can reach: the
  // top of the personal folders receives.
  bool GetReceiveFolder(std::string& entryid) override {
    // Answers the same identifier as PR_IPM_SUBTREE_ENTRYID.
    if (!file_->Usable() || subtree_.empty()) return false;
    entryid = subtree_;
    return true;
  }
  bool Available() override { return file_->Usable(); }
  void SetCancelFlag(const std::atomic<bool>* cancel) override { file_->SetCancel(cancel); }
  std::string LastError() override { return file_->LastError(); }

 private:
  // The item an entry identifier of this store names: four flag bytes, the
  // record key, the item's identifier. An item the file has but cannot give
  // out notes the reason.
  ItemPtr Item(const std::string& entryid) {
    // An identifier from another file fails the record key comparison and answers null, with no
    // reason noted.
    if (!file_->Usable() || entryid.size() != 24 || entryid.compare(4, 16, file_->RecordKey) != 0) return nullptr;
    // Bytes 20 to 23 carry the item's identifier, little-endian.
    const uint32_t nid = Le32(entryid, 20);
    libpff_item_t* item = nullptr;
    Error err;
    const int got = pff::Fn().file_get_item_by_identifier(file_->File(), nid, &item, &err);
    // Only a negative answer is damage; 0 means there is no such item and stays silent.
    if (got < 0) file_->Fail("item " + std::to_string(nid) + " cannot be read", err.Text());
    if (got != 1 || !item) return nullptr;
    return ItemPtr(item);
  }

  FilePtr file_;
  std::string subtree_;
};

// ---------------------------------------------------------------------------
// Sessions

class PffSession : public Session {
 public:
  // The profile is read once per session, so later Add or Remove calls are not seen by an existing
  // session. At most the first 100 files are kept.
  PffSession() : files_(profile::Files()) {
    if (files_.size() > 100) files_.resize(100);
  }
  bool StoresTable(size_t max_rows, std::vector<Row>& rows) override {
    rows.clear();
    // The table stops at max_rows and never fails; an empty profile gives an empty table.
    for (const std::string& f : files_) {
      if (rows.size() >= max_rows) break;
      PropValue id;
      id.Tag = PR_ENTRYID;
      // The store entry identifier is the four flag bytes followed by the file's path.
      id.Bytes = kNoFlags + f;
      rows.push_back({id});
    }
    return true;
  }
  std::unique_ptr<MsgStore> OpenMsgStore(const std::string& entryid) override {
    // Only a file of the profile is ever opened.
    if (entryid.size() <= 4 || entryid.compare(0, 4, kNoFlags) != 0) return nullptr;
    const std::string path = entryid.substr(4);
    // The path must equal one of this session's files byte for byte, and an identifier of only the
    // flag bytes is refused before this check.
    if (std::find(files_.begin(), files_.end(), path) == files_.end()) return nullptr;
    std::string error;
    std::unique_ptr<MsgStore> store = OpenPffStore(path, &error);
    if (!store) {
      // The reason is kept for LastError and printed; a successful open leaves the previous reason
      // in place.
      last_error_ = path + ": " + error;
      Report(last_error_);
    }
    return store;
  }
  void Logoff() override {}
  std::string LastError() override { return last_error_; }

 private:
  std::vector<std::string> files_;
  std::string last_error_;
};

}  // namespace

HRESULT PffProvider::Initialize() {
  // Succeeds when at least one profile file is readable by this process; an empty profile, or one
  // whose files are all unreadable, gives E_FAIL.
  for (const std::string& f : profile::Files())
    if (access(f.c_str(), R_OK) == 0) return S_OK;
  return E_FAIL;
}

HRESULT PffProvider::Logon(uint32_t, std::unique_ptr<Session>& session) {
  // The flags are ignored; each logon gets a fresh session with its own snapshot of the profile.
  session = std::make_unique<PffSession>();
  return S_OK;
}

Provider& BuiltinProvider() {
  // There is one provider object per process, created at the first call.
  static PffProvider provider;
  return provider;
}

std::unique_ptr<MsgStore> OpenPffStore(const std::string& path, std::string* error) {
  // A file that fails any check answers null with the reason in *error. On success the store takes
  // the file, and every object opened from the store shares it.
  FilePtr file = PffFile::Open(path, error);
  if (!file) return nullptr;
  return std::make_unique<PffStore>(std::move(file));
}

}  // namespace mapi
