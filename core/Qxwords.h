// QXWordsAdapter: the word breaker of a subject area. It cuts a text into
// words in one pass, builds each word in a fixed buffer, and reduces words to
// their indexed form (upper case, stop words dropped, endings cut) with the
// dictionary folder's settings and word lists. Indexing, query preparation
// and the hit finder all use this one unit, so both sides cut and reduce
// words identically.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The contents of a dictionary folder's files, for building a word breaker
// from texts already in memory (the same rules as reading the files).
struct QXDictionaryTexts {
  std::string DictIni;     // Dict.ini
  std::string StopWords;   // wrdstop.wrd
  std::string Exceptions;  // wrdexept.wrd
  std::string Endings;     // wrdend.wrd
};

// A sorted list of upper-case words with binary-search lookups.
class QXWordList {
 public:
  // One entry per line (CR LF, LF or CR end a line; lines are not trimmed),
  // upper-cased; duplicates collapse.
  void LoadText(std::string_view text);
  bool Contains(std::string_view upper_word) const;
  // The entries that begin with upper_prefix, in sorted order.
  std::vector<std::string_view> StartingWith(std::string_view upper_prefix) const;
  int Count() const { return static_cast<int>(words_.size()); }
  const std::string& Items(int i) const { return words_[static_cast<size_t>(i)]; }
  // Length of the longest entry.
  int MaxLength() const { return max_length_; }
  // Bit n set: an entry of n bytes ends in the byte last (bit 63: of 63 or
  // more).
  uint64_t LengthsEndingIn(unsigned char last) const { return ends_[last]; }

 private:
  // Contains runs for every word of every text that is indexed or searched
  // for hits: an open-addressing table of indexes into words_ (empty slot
  // -1) and a mask of the entry lengths answer it without comparisons for
  // most words.
  void BuildTable();
  static size_t Hash(std::string_view s);
  std::vector<std::string> words_;
  std::vector<int32_t> table_;
  uint64_t lengths_ = 0;  // bit n: an entry of n bytes (bit 63: 63 or more)
  std::array<uint64_t, 256> ends_{};  // LengthsEndingIn
  int max_length_ = 0;
};

// Word buffer size: 300 characters, room for the two brackets a query word
// may get, and the terminator.
inline constexpr int kWordBufferSize = 310;
inline constexpr int kMaxWordChars = 300;

class QXWordsAdapter {
 public:
  // Reads Dict.ini and the word lists of folder; missing files give empty
  // settings and lists.
  explicit QXWordsAdapter(const std::string& folder);
  QXWordsAdapter(const std::string& folder, const QXDictionaryTexts& texts);
  QXWordsAdapter& operator=(const QXWordsAdapter&) = delete;
  ~QXWordsAdapter() = default;

  // A breaker with the same settings and word lists and a reading state of
  // its own (no input), for another thread to read words beside this one.
  std::unique_ptr<QXWordsAdapter> Clone() const;

  // The text is not copied; it must live while words are read. A negative
  // length counts as 0.
  void SetBuffer(const char* text, int length);
  // Length of the next word (0: no more); the word stands zero-terminated in
  // WordBuffer. With RF_NOTPARSE in mode the whole input is one word (its
  // first 300 bytes in WordBuffer) and the answer is the input's length.
  int NextWord(int mode);
  // NextWord as running text gives it: a token shorter than MinWordLen is
  // dropped also where it ends the input. Running text keeps such a token
  // only at a text's very end; a query's word or phrase is an input of its
  // own, and a piece kept there (the s of user's, the 2 of "section 2")
  // would be a word that the documents holding the query do not have.
  int NextTextWord(int mode);
  // The variant NextWord runs when Flags is 1 (numbers with parentheses).
  int NextQueryWord();
  // The word in WordBuffer, up to its terminator.
  std::string_view Word() const;

  // 0 word character, 1 allowed delimiter, 2 separator.
  int CharClass(unsigned char c) const { return classes_[c]; }

  // The indexed form of a word: upper case, empty for a stop word, the
  // longest listed ending cut (at least 3 characters stay) unless the word is
  // an exception.
  std::string ReduceWord(std::string_view word) const;
  // A query word's indexed form; wildcard tells whether it is a prefix.
  // A prefix is not reduced: the stored words that begin with it are
  // looked for, and beside them its PrefixStems.
  std::string NormalizeWord(std::string_view word, bool& wildcard) const;
  // The stored forms that a prefix (as NormalizeWord gives it) names beside
  // the words that begin with it: a word that begins with the prefix is
  // stored cut shorter than it when its ending begins inside the prefix
  // (APPLES is stored as APPL, so the prefix APPLE names APPL). Each is a
  // leading part of the prefix of at least 3 characters to which some
  // listed ending that begins with the rest of the prefix is reduced back.
  std::vector<std::string> PrefixStems(std::string_view prefix) const;
  // A text that changes whenever a setting or word list that decides how
  // text is cut and reduced changes (16 hexadecimal digits): a zone keeps
  // the one it was built with.
  std::string Fingerprint() const;
  // Sentence bounds around a window of text for excerpts; positions count
  // from 1. Answers the sentence start (1 when nothing was found).
  int FindSentenceBounds(std::string_view text, int start, bool stopAtFirst, int count, int& first, int& end) const;

  std::string DictPath;
  QXWordList StopWords;
  QXWordList Exceptions;
  QXWordList Endings;
  const char* Input = nullptr;
  int InputLength = 0;
  // Kept between 1 and 300 (the word buffer's capacity); see WordLimit.
  int MaxWordLen = 0;
  int MinWordLen = 0;
  int Flags = 0;
  std::string WildChar;
  std::string AllowDelimiters;
  std::string AllowSymbols;
  std::array<char, kWordBufferSize> WordBuffer{};
  int LastLength = 0;
  // Offset in Input of the last word's first byte (the hit finder marks
  // words where they stand); 0 with RF_NOTPARSE.
  int LastStart = 0;
  int DelimCount = 0;
  int SymbolCount = 0;
  int Pos = 0;

 private:
  // Copies are made by Clone only.
  QXWordsAdapter(const QXWordsAdapter&) = default;
  void Setup(const QXDictionaryTexts& texts);
  int Scan(bool query);
  // MaxWordLen as the buffer allows it: values outside 1..300 mean 300.
  int WordLimit() const { return MaxWordLen >= 1 && MaxWordLen <= kMaxWordChars ? MaxWordLen : kMaxWordChars; }

  std::array<uint8_t, 256> classes_{};
};
