// The text of a word-processor document (.doc) kept in a compound file: the
// file information block at the start of the "WordDocument" stream leads to
// the text, either one span of a plain document or the pieces listed in the
// piece table. Two layouts exist:
// - the older one (version numbers below 0xC0): the piece table sits in the
//   main stream and the text is 8-bit; each span goes through the text scan
//   of mixed data with the Word text table (ExtractBinaryText);
// - the 97 layout: the piece table always sits in the table stream ("0Table"
//   or "1Table") and each piece says whether it holds 8-bit (Windows-1252)
//   or 16-bit characters, so its text is decoded, not guessed.
// Every offset, count and length from the file is checked: damage gives
// Damaged and a reason, never a read outside the streams, a loop or more
// work than the stream's size allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DataSources/cfb/CompoundFile.h"

enum class QXWordStatus {
  Ok,       // the text was read (it may be empty)
  Damaged,  // the block, the piece table or a stream does not hold together
};

// Opens the compound file of a document already opened as file_fd (so that
// it is the same file that was checked to be a regular file); with a
// negative descriptor, opens path.
cfb::Status OpenCompoundFile(const std::string& path, int file_fd, cfb::CompoundFile& file);

// Reads the first stream directly below the root whose name is exactly name.
// NotFound when there is none; Damaged or IoError when it cannot be read.
cfb::Status ReadStorageStream(const cfb::CompoundFile& file, std::string_view name, std::string& out);

// One document's main stream and, for the 97 layout, its table stream.
class TSDoc {
 public:
  // The stream's first bytes must hold the older layout's fields (up to
  // kMinLength); a shorter stream has no text.
  static constexpr size_t kMinLength = 0x168;

  explicit TSDoc(std::string data);

  // The 97 layout: the piece table is in the table stream.
  bool IsLayout97() const;
  // "1Table" or "0Table", as the block's flags say (97 layout only).
  const char* TableStreamName() const;
  void SetTableStream(std::string table) { table_ = std::move(table); has_table_ = true; }

  // Appends the document's text (Windows-1251) to out. The main stream is
  // converted in place while it is read.
  QXWordStatus GetText(std::string& out);
  // Older layout: the offset of the piece descriptors in the main stream, 0
  // when the piece table cannot be found (Error() says why).
  int64_t FindPieceTable();
  // Older layout: the scanned text of the main stream's bytes [start, end),
  // end cut to the stream, and "\r" when the byte at end is a CR.
  std::string ReadRange(size_t start, size_t end);

  const std::string& Error() const { return error_; }

 private:
  QXWordStatus GetText6(std::string& out);
  QXWordStatus GetText97(std::string& out);
  QXWordStatus ReadSpan(std::string& out);
  QXWordStatus Fail(std::string why);
  // Counts bytes read for pieces; more than the stream holds means the
  // pieces overlap, which no sound document does.
  bool Spend(size_t bytes);

  std::string data_;
  std::string table_;
  bool has_table_ = false;
  int64_t plcStart = 0;
  int64_t plcLength = 0;
  int64_t pcdStart = 0;
  int64_t plcEnd = 0;
  size_t spent_ = 0;
  std::string error_;
};

// Reads the document text out of an open compound file: the "WordDocument"
// stream (none, or one too short: Ok with no text), the table stream for the
// 97 layout, then TSDoc::GetText. On Damaged, error says what.
QXWordStatus ReadWordDocumentText(const cfb::CompoundFile& file, std::string& text, std::string& error);
