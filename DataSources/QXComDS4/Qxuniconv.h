// The universal word extractor "QXUniconv": the converter for files of any
// format. It picks a way of reading characters from the file's first bytes
// and extension, collects runs of readable characters (ASCII and Windows-1251
// letters, blanks and line ends included), keeps the runs that pass a
// plausibility filter and joins them, each followed by a blank, in memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DataSources/framework/QXComDataSource.h"

// The document source: NAME, FOLDER, DATE, TIME, SIZE, DATETIME, then TXT =
// the extracted words. Its Fetch answers 1 and leaves the data set alone.
class QXUniconvImpl final : public QXComDataSource<QXDocDataSource> {
 public:
  QXUniconvImpl();
  ~QXUniconvImpl() override;
  int32_t Fetch(QXDataSet* set, int32_t row) override;
  // 1, or 0 (no record) when the file cannot be opened.
  int32_t Select(QXDataSet* set);

 private:
  std::string text_;  // the extracted words while a conversion runs
};

// How the characters of a file are read.
enum QXReaderKind : int {
  rkNone = 0,     // the file cannot be read
  rkDosText = 1,  // text in the DOS Cyrillic code page
  rkData = 2,     // other text (8-bit or 16-bit) or data of any kind
  rkWord = 3,     // Word compound file
  rkExcel = 4,    // Excel compound file
  rkHtml = 5,     // HTML: tags are skipped
};

// A run of readable characters is cut into pieces of this many.
constexpr size_t kMaxRunLength = 60;

// A forward stream of bytes over a file from its start (read in blocks at
// explicit offsets; the descriptor is not owned) or over a memory block, with
// one byte of push-back.
class QXByteStream {
 public:
  explicit QXByteStream(std::string_view data) : data_(data) {}
  explicit QXByteStream(int fd) : fd_(fd) {}
  QXByteStream(const QXByteStream&) = delete;
  QXByteStream& operator=(const QXByteStream&) = delete;

  // The next byte, or -1 at the end.
  int Get();
  // Hands back the byte just read; the next Get answers it again.
  void PutBack(int c) { back_ = c; }
  // True when no byte is left.
  bool Ended();

 private:
  bool Fill();
  int fd_ = -1;
  uint64_t offset_ = 0;  // of the next block in the file
  std::string buffer_;
  std::string_view data_;
  size_t pos_ = 0;
  int back_ = -1;
  bool file_end_ = false;
};

// Returned by ReadDosChar for a byte that is no character of a word: it ends
// the word (IsNonTextChar is true for it).
constexpr int kWordBreak = 0x01;

// The text of the file: its accepted words, each followed by a blank. Empty
// when the file cannot be read. A set cancel flag stops the scan.
std::string ExtractWords(const std::string& path, const std::atomic<bool>* cancel = nullptr);
// The same for a file open for reading (fd) whose path names its extension.
std::string ExtractWordsFromFile(int fd, const std::string& path, const std::atomic<bool>* cancel = nullptr);
// The same over a stream whose kind is known.
std::string ExtractWordsFrom(QXByteStream& in, int kind, const std::atomic<bool>* cancel = nullptr);

// The reader kind for a file (rkNone when it cannot be opened), and for a
// file's first bytes (up to 1,000 are looked at) and its extension as written.
int ChooseReader(const std::string& path);
int ChooseReaderOfFile(int fd, const std::string& path);
int ChooseReaderFor(std::string_view head, std::string_view ext);

// One character in Windows-1251; 0 for a byte that is skipped without ending
// the word. ReadWideChar reads 16-bit characters, and 8-bit ones where the
// second byte of a pair is above 4; the Windows-1251 letters among 8-bit bytes
// count only with high_bytes (Word and Excel files keep their Cyrillic text
// in 16-bit characters: their 8-bit high bytes are binary data).
int ReadDosChar(QXByteStream& in);
int ReadWideChar(QXByteStream& in, bool high_bytes = true);
// True for a character that ends a word.
bool IsNonTextChar(int c);
// The next accepted word into word (its length, at most kMaxRunLength);
// 0 at the end of the stream.
size_t ReadNextWord(QXByteStream& in, int kind, std::string& word);
bool IsPlausibleWord(std::string_view word, int kind);
