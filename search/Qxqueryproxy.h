// QXQueryProxy: one parsed query. It prepares the query text, has the
// translator make the distinct terms and the plan, holds one QXQueryWord per
// term (field, value, kind), evaluates the plan over the words' id lists,
// ranks and cuts the result, and says under which fields a document matched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Qxidlist.h"
#include "core/Qxobject.h"
#include "core/Qxstatus.h"
#include "core/Recs.h"
#include "search/Qxquerytrans.h"

class QXSubjectArea;

// A parse answers QR_OK or QR_BAD_QUERY (core/Qxstatus.h).

// Kinds of query words.
inline constexpr char kWordPlain = '=';
inline constexpr char kWordPhrase = 'T';
inline constexpr char kWordRange = 'R';

// One term of a query: Name is its field (empty when the query named none),
// Value the word, phrase or range text.
class QXQueryWord : public QXRecString {
 public:
  // A term as the translator gives it: [FIELD:]word, [FIELD:]"phrase" with
  // "^" for its blanks (and the escapes of ProtectQuotedOperators), or
  // [FIELD:][low high].
  explicit QXQueryWord(std::string_view term);
  ~QXQueryWord() override = default;

  // Weight of each entry of IDs: its relevance byte times docs / Count.
  void ComputeWeights(uint32_t docs);
  // Relevance bytes of IDs on one scale: weight / max * 255, at least 1.
  void ScaleWeights(float max);

  std::vector<float> Weights;  // one per entry of IDs; empty until ranking
  float MaxWeight = 0;
  TIDList IDs;
  // Of a phrase, when the query proxy asks for it (NotePhraseHits): the
  // offset of its first hit in the text of each document the phrase check
  // read and found it in (that text as the readers' lock of the search
  // keeps it), where that is the document's first text of the field.
  std::unordered_map<uint32_t, uint64_t> HitAt;
  uint8_t Evaluated = 0;
  uint8_t Ignored = 0;
  char Kind = kWordPlain;
};

class QXQueryProxy : public QXClassAdapter<QXQueryWord> {
 public:
  // Parses query at once when it is not empty.
  explicit QXQueryProxy(const std::string& name, QXSubjectArea* area = nullptr, const std::string& query = {});
  ~QXQueryProxy() override;
  QXQueryProxy(const QXQueryProxy&) = delete;
  QXQueryProxy& operator=(const QXQueryProxy&) = delete;

  // Deletes every sub-proxy and every word.
  void Clear();
  // QR_OK or QR_BAD_QUERY (also for a dictionary whose Flags names
  // no query language). Without a subject area words are not normalised.
  // A query the language cannot take names where it goes wrong in
  // ErrorToken and ErrorOffset. Typographic quotation marks quote as '"'
  // does (StraightQuotes).
  int ParseQuery(const std::string& query, QXSubjectArea* area);
  // The words of a phrase as the word breaker cuts running text, each a
  // plain word, all asked for together: the documents that may hold the
  // phrase. Nothing in the phrase is read as an operator. The words stand
  // in the translator's order of a branch's terms. QR_OK.
  int ParsePhraseWords(const std::string& phrase, QXSubjectArea* area);
  // Takes ownership of a nested proxy.
  void AddSubProxy(QXQueryProxy* proxy);
  // Runs the plan over the words' id lists (ignored words count as absent)
  // into Results; Total becomes its count. Only when Status is QR_OK.
  void Evaluate();
  // Gives every result a relevance byte from 1 to 255; docs is the number of
  // documents in the zone.
  void RankResults(uint32_t docs);
  // Keeps the first n results; answers Truncated.
  uint8_t Truncate(int n);
  // The field names under which the query matched the document, each
  // followed by ",".
  std::string GetHitFields(uint32_t id) const;

  QLTranslator Translator;
  QXClassAdapter<QXQueryProxy> SubProxies;
  std::string ZoneName;
  TIDList Results;
  int Total = 0;
  std::string SortField;
  uint8_t SortFlag = 0;
  uint8_t Truncated = 0;
  uint8_t AutoExpand = 0;
  // Whether the phrase check notes where it found each text's first hit
  // (QXQueryWord::HitAt), for a caller that shows excerpts from the stored
  // texts afterwards.
  bool NotePhraseHits = false;
  std::string ImplicitOperator = "&";
  // After a parse that answered QR_BAD_QUERY: the token of the query as
  // typed that the language could not take where it stands (an operator
  // with nothing on one side, a parenthesis never closed or closing
  // nothing, an empty group, a NOT that leaves only excluded words), and
  // its offset in the query (0-based). Empty, and npos, when the query's
  // tokens stand right and it was refused for its size, or it is empty.
  std::string ErrorToken;
  size_t ErrorOffset = std::string::npos;

 private:
  // A parse's start: no words, results, sort or error; Title is title.
  void StartParse(const std::string& title);
  void CollectHitFields(uint32_t id, int depth, std::string& out) const;
};

// The double quotation marks that pasted text carries in Windows-1251
// (“ ” „ « », bytes 0x93 0x94 0x84 0xAB 0xBB; a box or fwtool gives U+201F
// as “) quote a phrase as '"' does: any of them opens or closes it.
inline bool IsQuoteMark(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b == 0x93 || b == 0x94 || b == 0x84 || b == 0xAB || b == 0xBB;
}
// The text with each of those marks made '"'; the first step of ParseQuery.
std::string StraightQuotes(std::string_view text);
// Inside double quotes everything is text: the characters the language reads
// as operators, groups and ranges ("&", "|", "!", parentheses, braces and
// square brackets) become two-byte escapes there, so that the translator
// takes a phrase as one term whatever it holds; the escape byte itself is
// escaped everywhere. QXQueryWord turns the escapes back in a word's value.
// Runs before ProtectQuotedBlanks.
void ProtectQuotedOperators(std::string& text);
// Blanks inside double quotes and inside square brackets become "^", so that
// a phrase or a range stays one token.
void ProtectQuotedBlanks(std::string& text);
// FIELD:(a b) becomes (FIELD:a FIELD:b ) for the field groups before the
// first ordinary parenthesis; operator items keep no prefix.
std::string ExpandFieldGroups(std::string_view text);
// The bounds of a range word's value, the one range syntax of the query
// language: "low high" (blanks between), "low - high", or "low-high" when
// neither bound holds a "-" or a blank. A missing bound is empty. False for
// an empty value.
bool SplitRangeValue(std::string_view value, std::string& low, std::string& high);

// The relevance byte of a document that an expansion word (a word looked for
// in each field of the subject area's "Ex" list) found in `fields` of them,
// with `sum` the sum of its bytes there: the number of fields decides first,
// so a document found in more fields never ranks below one found in fewer;
// the sum second. One field: its own byte (1-200, a byte above 200 counts as
// 200); two: 201-230; three: 231-245; four: 246-251; five: 252-254; six or
// more: 255; within a band the sum on a logarithmic scale.
uint32_t ExpansionByte(int fields, uint32_t sum);
// The entries of an expansion word, from the nested proxy that searched its
// fields: every document of nested.Results once, in increasing id order,
// with the byte ExpansionByte gives for the fields whose words hold it (each
// word the byte of its entry for the document; ignored words count as
// absent).
void CombineExpansionHits(const QXQueryProxy& nested, TIDList& out);
