/*
 * Turns the bytes of any file into a string of words. QXByteStream reads the file in blocks at its
 * own offsets and allows one byte of push-back. ReadDosChar or ReadWideChar, chosen by
 * ChooseReaderFor from the head and extension, turn bytes into Windows-1251 characters. A result
 * of 0 is skipped; a non-text character ends the word. ReadNextWord gathers words of at most
 * kMaxRunLength characters, skipping HTML tags, and keeps those IsPlausibleWord accepts.
 * ExtractWordsFrom joins them with blanks, and Select stores the result as TXT after the common
 * fields.
 */
#include "DataSources/QXComDS4/Qxuniconv.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "DataSources/QXComDS4/Qxconvert.h"
#include "DataSources/QXComDS4/Qxtextscan.h"
#include "platform/cp1251.h"
#include "platform/path.h"

namespace {

constexpr size_t kBlockSize = 64 * 1024;
constexpr size_t kHeadSize = 1000;

// A Windows-1251 letter above ASCII: the Cyrillic letters, which all come
// in case pairs.
bool IsHighLetter(int c) {
  // Signs above 0x7F have no case partner (upper equals lower), so only letters pass.
  return c >= 0x80 && c <= 0xFF &&
         plat::UpperChar(static_cast<unsigned char>(c)) != plat::LowerChar(static_cast<unsigned char>(c));
}

}  // namespace

// --- QXByteStream ------------------------------------------------------------

bool QXByteStream::Fill() {
  // Once the end is seen no more reads are made; a memory stream (fd_ -1) ends when its data is
  // used up.
  if (fd_ < 0 || file_end_) return false;
  if (buffer_.size() != kBlockSize) buffer_.resize(kBlockSize);
  ssize_t n;
  do {
    // pread leaves the descriptor's own file position untouched; an interrupted read is retried.
    n = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset_));
  } while (n < 0 && errno == EINTR);
  // A read error ends the stream just as the end of the file does.
  if (n <= 0) {
    file_end_ = true;
    data_ = {};
    pos_ = 0;
    return false;
  }
  data_ = std::string_view(buffer_.data(), static_cast<size_t>(n));
  pos_ = 0;
  offset_ += static_cast<uint64_t>(n);
  return true;
}

int QXByteStream::Get() {
  // A pushed-back byte is answered before any byte from the buffer.
  if (back_ >= 0) {
    const int c = back_;
    back_ = -1;
    return c;
  }
  if (pos_ >= data_.size() && !Fill()) return -1;
  return static_cast<unsigned char>(data_[pos_++]);
}

bool QXByteStream::Ended() {
  // Ended may read the next block, so it can cost a read even though it answers a question.
  if (back_ >= 0 || pos_ < data_.size()) return false;
  return !Fill();
}

// --- reading characters --------------------------------------------------------

int ReadDosChar(QXByteStream& in) {
  const int b = in.Get();
  if (b < 0) return 0;
  // Only 0x20-0x7A pass as ASCII; 0x7B-0x7F fall through to kWordBreak.
  if (b >= 0x20 && b <= 0x7A) return b;
  if (b >= 0x80 && b <= 0xAF) return b + 0x40;  // А..п
  if (b >= 0xE0 && b <= 0xEF) return b + 0x10;  // р..я
  if (b == 0xF0) return 0xA8;                    // Ё
  if (b == 0xF1) return 0xB8;                    // ё
  if (b == '\r' || b == '\n') return b;          // kept in the run, as in the other readers
  // Control bytes, box drawing and the rest separate words; dropping them
  // would glue the words on either side together.
  return kWordBreak;
}

int ReadWideChar(QXByteStream& in, bool high_bytes) {
  // Bytes that fail are answered as 0, which is skipped without ending the word.
  const auto byte = [high_bytes](int a) { return a < 0x80 || (high_bytes && IsHighLetter(a)) ? a : 0; };
  const int a = in.Get();
  if (a < 0) return 0;
  const int b = in.Get();
  if (b < 0) return byte(a);  // the last byte of an 8-bit text
  // Example "AB": a='A', b='B' is above 4, so 'B' is pushed back and read as the next character.
  if (b > 4) {
    // 8-bit text: the second byte is the next character.
    in.PutBack(b);
    return byte(a);
  }
  // Example a=0x10, b=4: U+0410 (А) maps to 0xC0.
  if (b == 4) {
    // A 16-bit Cyrillic character.
    const int c = plat::FromUnicode(0x400 + static_cast<char32_t>(a));
    return IsHighLetter(c) ? c : 0;
  }
  // 16-bit ASCII has a zero high byte; high bytes 1-3 and other pairs are skipped.
  if (b == 0 && a < 0x80) return a;
  return 0;
}

bool IsNonTextChar(int c) { return !(c == '\r' || c == '\n' || (c >= 0x20 && c <= 0x7F) || IsHighLetter(c)); }

// --- words -----------------------------------------------------------------------

bool IsPlausibleWord(std::string_view word, int kind) {
  const size_t n = word.size();
  if (n == 0) return false;
  for (size_t k = 0; k < n; ++k) {
    const char c = word[k];
    // Only the first '@' is checked; it needs a '.' somewhere after it.
    if (c == '@') {
      if (word.find('.', k + 1) == std::string_view::npos) return false;
      break;
    }
    // Five equal characters in a row reject the word.
    if (k + 4 < n && word[k + 1] == c && word[k + 2] == c && word[k + 3] == c && word[k + 4] == c) return false;
  }
  if (kind != rkWord && kind != rkExcel) return true;
  // Field codes and scanner marks that compound files are full of.
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (n > 4 && digit(word[3]) && (word.substr(0, 3) == "TOC" || word.substr(0, 3) == "REF")) return false;
  if (n > 12 && digit(word[12]) && word.substr(0, 12) == "OCRUNCERTAIN") return false;
  if (n <= 3) return true;
  // Example: n=12 gives limit 4, so "abababababab" (six 'a') is rejected; n=6 allows up to 4.
  const size_t limit = n < 10 ? 4 : n / 3;
  if (static_cast<size_t>(std::count(word.begin(), word.end(), word[0])) > limit) return false;
  if (static_cast<size_t>(std::count(word.begin() + 1, word.end(), word[1])) > limit) return false;
  return true;
}

size_t ReadNextWord(QXByteStream& in, int kind, std::string& word) {
  bool in_tag = false;
  while (true) {
    word.clear();
    // A longer run is cut here; its rest is read as the next word.
    while (word.size() < kMaxRunLength && !in.Ended()) {
      const int c = kind == rkDosText ? ReadDosChar(in) : ReadWideChar(in, kind != rkWord && kind != rkExcel);
      if (kind == rkHtml) {
        // In HTML a closing '>' ends both the tag and the word.
        if (in_tag && c == '>') {
          in_tag = false;
          break;
        }
        if (c == '<') in_tag = true;
      }
      if (in_tag) continue;
      // A joiner cannot begin a word: it ends the empty word, which is rejected, and reading goes
      // on.
      if (c == '_' || c == '-' || c == '\'') {
        if (word.empty()) break;
        word += static_cast<char>(c);
        continue;
      }
      if (c == 0) continue;
      if (IsNonTextChar(c)) break;
      word += static_cast<char>(c);
    }
    // Rejected words are dropped and the next one is read.
    if (IsPlausibleWord(word, kind)) return word.size();
    // At the end a rejected last word gives 0, the same as no word.
    if (in.Ended()) return 0;
  }
}

std::string ExtractWordsFrom(QXByteStream& in, int kind, const std::atomic<bool>* cancel) {
  std::string text;
  if (kind == rkNone) return text;
  std::string word;
  word.reserve(kMaxRunLength);
  while (ReadNextWord(in, kind, word) > 0) {
    text += word;
    text += ' ';
    // The flag is checked only after each accepted word.
    if (cancel && cancel->load(std::memory_order_relaxed)) break;
  }
  return text;
}

// --- choosing the reader -----------------------------------------------------------

int ChooseReaderFor(std::string_view head, std::string_view ext) {
  head = head.substr(0, kHeadSize);
  // Exact comparisons: only upper-case extensions choose these readers.
  if (head.substr(0, 4) == std::string_view("\xD0\xCF\x11\xE0", 4)) {
    if (ext == ".DOC") return rkWord;
    if (ext == ".XLS") return rkExcel;
  }
  if (ext == ".HTM" || ext == ".HTML" || ext == ".SHTML") return rkHtml;
  // The plain-text converter's code-page guess on the head: DOS text or data.
  return IsAnsiSample(head, head.size()) ? rkData : rkDosText;
}

int ChooseReaderOfFile(int fd, const std::string& path) {
  std::string head(kHeadSize, '\0');
  size_t got = 0;
  // Reads from offset 0 until the head is full; a shorter file gives a shorter head.
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return ChooseReaderFor(head, plat::path::Extension(path));
}

int ChooseReader(const std::string& path) {
  QXDocFile file;
  return file.Open(path) ? ChooseReaderOfFile(file.Handle(), path) : rkNone;
}

std::string ExtractWordsFromFile(int fd, const std::string& path, const std::atomic<bool>* cancel) {
  if (fd < 0) return {};
  const int kind = ChooseReaderOfFile(fd, path);
  // The stream starts at offset 0 whatever the descriptor's position is.
  QXByteStream in(fd);
  return ExtractWordsFrom(in, kind, cancel);
}

std::string ExtractWords(const std::string& path, const std::atomic<bool>* cancel) {
  QXDocFile file;
  return file.Open(path) ? ExtractWordsFromFile(file.Handle(), path, cancel) : std::string();
}

QXUniconvImpl::QXUniconvImpl() : QXComDataSource(DS_TEMPORY) {
  Source.SetSelectHandler<QXUniconvImpl, &QXUniconvImpl::Select>(this);
}

QXUniconvImpl::~QXUniconvImpl() {
  Source.RequestText.clear();
  text_.clear();
}

int32_t QXUniconvImpl::Fetch(QXDataSet*, int32_t) { return 1; }

int32_t QXUniconvImpl::Select(QXDataSet* set) {
  QXDocFile file;
  const std::string& path = Source.RequestText;
  // A file that cannot be opened gives no record.
  if (!WriteCommonFields(path, *set->RData, QXCommonOrder::SizeThenDateTime, file)) return 0;
  text_ = ExtractWordsFromFile(file.Handle(), path, set->Cancel);
  file.Close();
  WriteTextField(*set->RData, std::move(text_));
  // The moved-from member is set empty again.
  text_ = std::string();
  return 1;
}
