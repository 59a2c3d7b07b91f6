// QXTextProcessor: the hits of a parsed query in one document text (where its
// words and phrases stand, sorted by position), found in steps that continue
// where the last one ended, and the description and excerpts cut from the
// text. It never changes the text: callers mark hits themselves, or build a
// report value with AppendMarkedText, which keeps the marks apart from the
// text so that the report escapes only the text.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Qxobject.h"

class QXQueryProxy;
class QXQueryWord;
class QXSubjectArea;
class QXWordsAdapter;
class QXXmlNode;

// One hit: ID and Position are its 0-based offset in the text, Length its
// length; Title receives the excerpt made for it.
class QXTextBlock : public QXObject {
 public:
  QXTextBlock(const std::string& text, int position, int length);
  ~QXTextBlock() override = default;

  int Position = 0;
  int Length = 0;
};

using QXTextBlockAdapter = QXClassAdapter<QXTextBlock>;

class QXTextProcessor : public QXTextBlockAdapter {
 public:
  // One all-hits step adds at most this many hits per word or phrase.
  static constexpr int kMaxHitsPerStep = 32;

  // Neither is owned; both must outlive the processor.
  QXTextProcessor(QXSubjectArea* area, QXQueryProxy* query);
  // A processor for a thread other than the window thread: words is a word
  // breaker of its own (QXWordsAdapter::Clone of the subject area's), and
  // no window messages are processed while it reads.
  QXTextProcessor(QXSubjectArea* area, QXQueryProxy* query, QXWordsAdapter* words);
  ~QXTextProcessor() override;
  QXTextProcessor(const QXTextProcessor&) = delete;
  QXTextProcessor& operator=(const QXTextProcessor&) = delete;

  // A new text: deletes the hits and starts the stepping again. fields is
  // the comma list of the field names whose query words are looked for
  // ("TXT,EX" for a document's text). Refused while a step runs.
  void SetText(const std::string& text, const std::string& fields);
  // A document of several texts of one field (a message's body parts),
  // joined into text (JoinTexts): starts are the offsets where the second
  // and later ones begin. A phrase is found only inside one of them, as the
  // search checks each text alone; an excerpt shows the text its hit lies
  // in, and the description the first text.
  void SetText(const std::string& text, const std::string& fields, std::vector<int> starts);
  // The texts joined by a blank line, and where each after the first begins.
  static std::string JoinTexts(const std::vector<std::string_view>& texts, std::vector<int>& starts);
  // SetText without a copy: the processor reads text where it lies, and
  // the caller keeps it unchanged while the processor uses it. Text stays
  // empty.
  void SetTextView(std::string_view text, const std::string& fields);
  // Sets the text like SetText but keeps the hits, and adds the first hit of
  // each phrase of those fields (of only that phrase word when only is
  // given). Answers the number of phrase hits found; 0 without subject area,
  // word breaker or query.
  int CheckPhrases(const std::string& text, const std::string& fields, const QXQueryWord* only = nullptr);
  // Whether text holds the phrase (a phrase word of the query, looked for in
  // its own field): always the answer of CheckPhrases(text, phrase->Name,
  // phrase) > 0, but the text is broken into words only around the places
  // where the phrase's rarest word stands, each window starting where
  // breaking from the middle of the text gives the same words as from its
  // start (see SafeRestartBefore). Keeps the hits and Text.
  bool HasPhrase(std::string_view text, const QXQueryWord* phrase);
  // Gives bytes [from, from + max) of a text (fewer at its end, more where
  // they cost nothing more) and the text's whole length; false when they
  // cannot be had.
  using PieceReader = std::function<bool(uint64_t from, uint64_t max, std::string_view& piece, uint64_t& total)>;
  // The answer of HasPhrase for a text read in pieces of about `piece`
  // bytes, so that a long text never has to be held whole: each piece
  // starts and ends where breaking from the middle gives the words of the
  // whole text, and the next one starts early enough to hold the counted
  // words a hit across the border can have before it. A breaker that cannot
  // start in the middle (BreaksFromMiddle) reads the text whole. False when
  // a read fails.
  bool HasPhraseInPieces(const PieceReader& read, const QXQueryWord* phrase, uint64_t piece);
  // Where an index tells the places a hit of the phrase may begin at:
  // first(at) is the least offset at or after at where one may (UINT64_MAX:
  // none from at on). The reading then passes over what lies before such a
  // place where that is at least least_gap bytes, and goes on from the last
  // place before it where breaking may start, looked for in the lead_in
  // bytes before it (where there is none, it reads on as without).
  struct HitStarts {
    std::function<uint64_t(uint64_t)> first;
    uint64_t least_gap = 0;
    uint64_t lead_in = 0;
  };
  bool HasPhraseInPieces(const PieceReader& read, const QXQueryWord* phrase, uint64_t piece,
                         const HitStarts* starts);
  // The offset of the first hit of the phrase in the text the last HasPhrase
  // or HasPhraseInPieces answered true for: the hit a first-hit step on that
  // text finds first when the phrase is all it looks for.
  uint64_t PhraseHitAt() const { return phrase_hit_; }
  // Calls pair(WordPairHash(a, b), at) for each two counted words a, b
  // (reduced forms; stop words are passed over, as the phrase check passes
  // them) that follow each other in a text read in pieces as
  // HasPhraseInPieces reads it, at the offset where a begins. Every hit of a
  // phrase so has each two of its words after one another (PhrasePairs),
  // the first two where the hit begins. False when a read fails or there is
  // no word breaker. Needs no query.
  bool WordPairsInPieces(const PieceReader& read, uint64_t piece,
                         const std::function<void(uint64_t pair, uint64_t at)>& pair);
  // The pairs every hit of the phrase holds (its words taken two by two);
  // false when it has fewer than two counted words, or no query is set.
  bool PhrasePairs(const QXQueryWord* phrase, std::vector<uint64_t>& pairs);
  static uint64_t WordPairHash(std::string_view a, std::string_view b);
  // One first-hit step: each word and phrase adds its first hit after the
  // hits found so far, up to where any of them has its second, so that the
  // list always holds every hit up to its last one. Answers the new hit
  // count, or 0 (and sets Done) when there is no further hit.
  int FindNextHits();
  // One all-hits step: up to kMaxHitsPerStep hits of each word and phrase;
  // More tells that the step stopped at that cap, Done that every hit has
  // been found. Call until Done to have every hit.
  void FindAllHits();
  // The start of the text, up to five sentences, at least 20 characters
  // when the text has them; "No description" for a text without words.
  std::string GetDescription() const;
  // The text around hit i, about n * 50 characters from the start of its
  // sentence (or of the hit), squeezed, the whole hit in it; also stored in
  // the hit's Title. Empty for a missing hit or one at or beyond the end of
  // the text.
  std::string GetExcerpt(int i, int n);
  // GetExcerpt(i, n) of a hit at offset `hit` of a text of `total` bytes
  // (`length` bytes long), made from the bytes [from, from + window.size())
  // of that text alone; false (excerpt untouched) when it would read a byte
  // the window does not hold. Needs no query.
  bool ExcerptFromWindow(std::string_view window, uint64_t from, uint64_t total, uint64_t hit, int length, int n,
                         std::string& excerpt) const;
  // The offset and length of the hit a first-hit step puts first on the
  // whole text (fields as for SetText), the text read in pieces of about
  // `piece` bytes as HasPhraseInPieces reads them, only up to a little past
  // that hit. Answers 1 with the hit, 0 when the text holds none, -1 when a
  // read fails. Deletes the hits.
  int FirstHitInPieces(const PieceReader& read, const std::string& fields, uint64_t piece, uint64_t& hit,
                       int& length);
  // What the excerpt of a result shows, read in pieces: GetExcerpt(0, n)
  // after one first-hit step on the whole text, or GetDescription when the
  // text holds no hit; only the pieces up to the first hit and a window
  // around it are read. Answers 1 for an excerpt around a hit, 0 for the
  // description, -1 when a read fails.
  // With known_hit (the offset of that first hit, say from the phrase check
  // of a query that looks for one phrase alone) the text is read only around
  // it.
  int ExcerptInPieces(const PieceReader& read, const std::string& fields, int n, uint64_t piece,
                      std::string& excerpt, const uint64_t* known_hit = nullptr);
  // The query word that is all a first-hit step in fields looks for, when it
  // is one phrase (null otherwise).
  const QXQueryWord* SolePhrase(const std::string& fields);
  // Control characters become blanks (CR and LF become LF with
  // keep_line_breaks); every run of two or more blanks or line feeds that
  // starts before the last four characters becomes its last character.
  static std::string SqueezeBlanks(std::string_view text, bool keep_line_breaks);
  // The same for a text of several (SetText's starts): starts become where
  // the texts begin in the squeezed text, and with keep_line_breaks the
  // blanks between two texts an empty line.
  static std::string SqueezeBlanks(std::string_view text, bool keep_line_breaks, std::vector<int>& starts);

  // With on, the steps and the phrase check break the whole text into words
  // from its start instead of only around the places of the words looked
  // for: the plain reading, which the windows answer exactly as.
  void ReadEveryWord(bool on) { every_word_ = on; }

  // Adds a hit in position order; of two hits at one position the longer
  // stays. Takes ownership.
  void AddHit(QXTextBlock* hit);
  // Orders the hits by position (stable).
  void SortHits();
  // Appends Text to node's value with every hit enclosed in begin and end,
  // the text through QXXmlNode::AppendText and the marks through
  // AppendMarkup. A hit that overlaps the one before it is not marked.
  void AppendMarkedText(QXXmlNode& node, std::string_view begin, std::string_view end) const;

  QXSubjectArea* SubjectArea = nullptr;
  QXWordsAdapter* Words = nullptr;
  std::string Text;
  std::string Fields;
  uint8_t Done = 0;
  uint8_t More = 0;
  QXQueryProxy* Query = nullptr;

 private:
  class PlaceFinder;
  struct Hit {
    int pos;
    int len;
  };
  // A word or phrase being looked for, with its own place in the text.
  struct Target {
    bool phrase = false;
    std::string word;                  // the word's indexed form (or its stem)
    bool prefix = false;
    std::vector<std::string> stems;    // a prefix's shorter stored forms
    std::vector<std::string> phrase_words;
    std::vector<int> fail;             // the phrase's failure links
    int matched = 0;                   // phrase words matched so far
    std::vector<int> starts;           // starts of the last phrase-length words
    int64_t seen = 0;                  // words the phrase was compared with
    int cursor = 0;                    // the word breaker goes on from here
    int fed = -1;                      // where the last token fed to a phrase began
    bool exhausted = false;
    std::deque<Hit> pending;           // found, not yet behind the stepping
    // A phrase read in windows: the last place of its rarest word taken,
    // the counted words still to read past it, and from where they count.
    int place = -1;
    int after_left = 0;
    int past = 0;
    std::shared_ptr<PlaceFinder> finder;  // the places of the key it looks for
  };

  bool Ready() const { return SubjectArea && Words && Query; }
  int TextLength() const;
  bool InFields(const std::string& name) const;
  void Reset();
  void BuildTargets(const QXQueryWord* only, bool phrases_only);
  bool ScanNext(Target& t);
  // ScanNext of a phrase, breaking words only in windows around the places
  // of its rarest word (as HasPhraseFrom).
  bool ScanPhraseInWindows(Target& t);
  bool FeedPhraseToken(Target& t, std::string_view tok, int start, Hit& h);
  // The last offset at or before limit (0 when none) from which the word
  // breaker gives the same words as when it reads the text from its start.
  int SafeRestartBefore(std::string_view text, int limit) const;
  // Whether the word breaker's settings allow SafeRestartBefore.
  bool BreaksFromMiddle() const;
  // The reading of one text by HasPhraseFrom.
  struct PhraseScan {
    std::string_view text;
    int n = 0;
    int cut = 0;           // the word breaker's longest word
    bool windows = false;  // the breaker may start at a safe place
    int unpumped = 0;      // bytes read since messages last ran
    int scanned = -1;      // the matcher has read the words up to here; -1: not started
    bool ended = false;    // the text ran out before a window was read whole
  };
  // The breaker's longest word (what a token is cut to).
  int WordCut() const;
  // The text of several (starts_) that holds offset at: [begin, end), the
  // blank line that joins it to the next one left out.
  void TextAround(int at, int& begin, int& end) const;
  // GetExcerpt's excerpt of a hit at offset c of text, length bytes long.
  std::string ExcerptOf(std::string_view text, int64_t c, int64_t length, int n) const;
  // A reading of text, from its start.
  PhraseScan StartScan(std::string_view text, bool windows) const;
  // The target of one phrase word looked for in its own field (null when
  // it has no counted word); valid until the targets are built again.
  Target* PhraseTarget(const QXQueryWord* phrase);
  bool HasPhraseFrom(std::string_view text, Target& t);
  bool HasPhraseInPiecesFrom(const PieceReader& read, Target& t, uint64_t piece, const HitStarts* starts);
  bool NextPhraseToken(PhraseScan& s, std::string_view& tok, int& start);
  bool IsCountedToken(const PhraseScan& s, std::string_view tok);
  int CountedBetween(PhraseScan& s, int from, int to);
  int PhraseWindowStart(PhraseScan& s, int q, int before);
  bool ReadPastPlace(PhraseScan& s, Target& t, int q, int after);
  const Hit* Peek(Target& t, int from);
  void EnsureSorted();
  void NoteSorted();
  void AddFound(const Hit& h);
  void Pump();

  std::vector<Target> targets_;
  std::string upper_;  // scratch: the upper-case form of a phrase scan's token
  bool targets_ready_ = false;
  int next_ = 0;  // every hit before this offset is in the list
  bool running_ = false;
  bool pump_ = true;  // window messages run while long texts are read
  bool every_word_ = false;
  uint64_t phrase_hit_ = 0;  // see PhraseHitAt
  std::vector<int> starts_;  // see SetText
  // The text read: Text, or the caller's (SetTextView).
  std::string_view Txt() const { return viewing_ ? view_ : std::string_view(Text); }
  std::string_view view_;
  bool viewing_ = false;
  int sorted_count_ = 0;
  const QXObject* sorted_tail_ = nullptr;
};
