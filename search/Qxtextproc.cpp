#include "search/Qxtextproc.h"

#include <algorithm>
#include <climits>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define FW_HAVE_AVX2_PATH 1
#endif

#include "core/Qxsubject.h"
#include "core/Qxwords.h"
#include "core/Qxxml.h"
#include "platform/cp1251.h"
#include "platform/ui.h"
#include "search/Qxdatamodule.h"
#include "search/Qxqueryproxy.h"

namespace {

// Pending window messages run at every hit found and at least once per this
// many bytes read, so a long text without hits keeps the window alive too.
constexpr int kPumpBytes = 64 * 1024;

constexpr int kSentenceWindow = 200;
constexpr int kDescriptionMin = 20;
constexpr int kDescriptionSentences = 5;
constexpr int kExcerptUnit = 50;
constexpr int kExcerptGrow = 100;
// How far before a known hit a safe place to read its length from is
// looked for.
constexpr uint64_t kKnownHitLeadIn = 4096;
// The pieces its length is read in, beyond that place.
constexpr uint64_t kKnownHitPiece = 512;
// The bytes GetDescription reads at most from a text's start (see ExcerptInPieces).
constexpr uint64_t kDescriptionReach = kDescriptionSentences * (kSentenceWindow + 1) + 64;
// The excerpt size factor comes from the user's options.
constexpr int kMaxExcerptFactor = 1 << 16;

bool IsBlank(unsigned char c) { return c <= ' '; }

// The length SqueezeBlanks(text[0, k), false) has, for growing k, in one
// pass over the text however often it is asked.
class SqueezedLength {
 public:
  explicit SqueezedLength(std::string_view s) : s_(s) {}

  size_t At(size_t k) {
    k = std::min(k, s_.size());
    for (; scanned_ < k; ++scanned_) {
      if (IsBlank(static_cast<unsigned char>(s_[scanned_]))) {
        if (run_len_ == 0) run_start_ = scanned_;
        ++run_len_;
      } else {
        if (run_len_ >= 2) {
          removed_ += run_len_ - 1;
          last_start_ = run_start_;
          last_len_ = run_len_;
        }
        run_len_ = 0;
      }
    }
    // A run that starts in the last four characters is kept whole; only the
    // last closed run can start there.
    size_t removed = removed_;
    if (last_len_ >= 2 && last_start_ + 4 >= k) removed -= last_len_ - 1;
    if (run_len_ >= 2 && run_start_ + 4 < k) removed += run_len_ - 1;
    return k - removed;
  }

 private:
  std::string_view s_;
  size_t scanned_ = 0;
  size_t removed_ = 0;
  size_t run_start_ = 0, run_len_ = 0;
  size_t last_start_ = 0, last_len_ = 0;
};

// Refuses re-entry from a pumped message while a step runs.
class RunningGuard {
 public:
  explicit RunningGuard(bool& flag) : flag_(flag), entered_(!flag) {
    if (entered_) flag_ = true;
  }
  ~RunningGuard() {
    if (entered_) flag_ = false;
  }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;
  bool Entered() const { return entered_; }

 private:
  bool& flag_;
  bool entered_;
};

// How often a byte is met in text, roughly: letters by their frequency in
// English and Russian prose, other bytes by kind. Only the order matters.
int ByteFrequency(unsigned char c) {
  static const char kLatin[] = "ETAOINSRHLDCUMFPGWYBVKXJQZ";
  // Windows-1251 upper-case Cyrillic letters, most frequent first.
  static const unsigned char kCyrillic[] = {0xCE, 0xC5, 0xC0, 0xC8, 0xCD, 0xD2, 0xD1, 0xD0, 0xC2, 0xCB, 0xCA,
                                            0xCC, 0xC4, 0xCF, 0xD3, 0xDF, 0xDB, 0xDC, 0xC3, 0xC7, 0xC1, 0xD7,
                                            0xC9, 0xD5, 0xC6, 0xD8, 0xDE, 0xD6, 0xD9, 0xDD, 0xD4, 0xDA, 0xA8};
  const unsigned char u = plat::UpperChar(c);
  for (int i = 0; kLatin[i]; ++i)
    if (u == static_cast<unsigned char>(kLatin[i])) return 1000 - i * 10;
  for (size_t i = 0; i < sizeof kCyrillic; ++i)
    if (u == kCyrillic[i]) return 1000 - static_cast<int>(i) * 10;
  if (c == ' ' || c == '\n' || c == '\r' || c == '\t') return 2000;
  if (c >= '0' && c <= '9') return 500;
  return 100;
}

// For each upper-case byte, the bytes whose upper case it is (the first
// kFoldVariants of them, and how many there are) and the commonest one's
// frequency: made once, as every finder asks the same of its key.
constexpr int kFoldVariants = 4;

struct Folds {
  int count[256] = {};
  int freq[256] = {};
  unsigned char bytes[256][kFoldVariants] = {};
};

const Folds& TheFolds() {
  static const Folds folds = [] {
    Folds f;
    for (int c = 0; c < 256; ++c) {
      const unsigned char u = plat::UpperChar(static_cast<unsigned char>(c));
      if (f.count[u] < kFoldVariants) f.bytes[u][f.count[u]] = static_cast<unsigned char>(c);
      ++f.count[u];
      f.freq[u] = std::max(f.freq[u], ByteFrequency(static_cast<unsigned char>(c)));
    }
    return f;
  }();
  return folds;
}

// The places, in order, where the upper-case form of a text begins with a
// key (itself upper case), without an upper-case copy of the text. Two of
// the key's bytes, the rarest in common text, are tested together over 16
// places at a time (each against every byte whose upper case it is); only
// places where both agree are compared whole.
class FoldedFinder {
 public:
  FoldedFinder(std::string_view text, std::string_view key) : text_(text), key_(key) {
    if (key.empty()) return;
    // The bytes whose upper case is each key byte; a key byte has at most
    // kVariants of them to be an anchor.
    const Folds& folds = TheFolds();
    int best[2] = {-1, -1};
    int best_freq[2] = {0, 0};
    for (size_t i = 0; i < key.size(); ++i) {
      const unsigned char k = static_cast<unsigned char>(key[i]);
      const int n = folds.count[k];
      if (n == 0) {
        impossible_ = true;  // no byte reads as this key byte
        return;
      }
      if (n > kVariants) continue;
      const int freq = folds.freq[k];
      const int at = static_cast<int>(i);
      if (best[0] < 0 || freq < best_freq[0]) {
        best[1] = best[0];
        best_freq[1] = best_freq[0];
        best[0] = at;
        best_freq[0] = freq;
      } else if (best[1] < 0 || freq < best_freq[1]) {
        best[1] = at;
        best_freq[1] = freq;
      }
    }
    for (int a = 0; a < 2; ++a) {
      if (best[a] < 0) continue;
      Anchor& an = anchors_[anchor_count_++];
      an.offset = static_cast<size_t>(best[a]);
      const unsigned char k = static_cast<unsigned char>(key[an.offset]);
      const int n = folds.count[k];
      const unsigned char* bytes = folds.bytes[k];
      // Unused tests repeat the first byte.
      for (int i = 0; i < kVariants; ++i) an.bytes[i] = bytes[i < n ? i : 0];
      an.folded_bytes = n == 2 && (bytes[0] ^ bytes[1]) == 0x20;
      an.fold_byte = static_cast<unsigned char>(bytes[0] | 0x20);
#if defined(__SSE2__)
      for (int i = 0; i < kVariants; ++i) an.vec[i] = _mm_set1_epi8(static_cast<char>(bytes[i < n ? i : 0]));
      // A letter's two cases differ only in bit 0x20: one test after setting it.
      an.folded = n == 2 && (bytes[0] ^ bytes[1]) == 0x20;
      an.fold_bit = _mm_set1_epi8(0x20);
      an.fold_value = _mm_set1_epi8(static_cast<char>(bytes[0] | 0x20));
#endif
    }
    if (text.size() >= key.size()) {
      // Blocks of 16 places p need p + 15 <= the last place and every
      // anchor's load inside the text.
      size_t reach = 0;
      for (int a = 0; a < anchor_count_; ++a) reach = std::max(reach, anchors_[a].offset);
      block_limit_ = std::min(text.size() - key.size() + 1, text.size() - reach);
    }
  }
  // Goes on from pos: the next place is the first at or after it.
  void Seek(size_t pos) {
    pos_ = pos;
    pending_ = 0;
  }
  // The next place, or npos.
  size_t Next() {
    if (key_.empty() || impossible_ || text_.size() < key_.size()) return std::string_view::npos;
    const size_t last = text_.size() - key_.size();  // the last place a key fits
    for (;;) {
      while (pending_) {
        const int bit = __builtin_ctz(pending_);
        pending_ &= pending_ - 1;
        const size_t at = block_ + static_cast<size_t>(bit);
        if (Matches(at)) return at;
      }
#if defined(FW_HAVE_AVX2_PATH)
      // 32 places at a time where the processor has AVX2.
      if (anchor_count_ > 0 && HaveAvx2() &&
          NextBlockAvx2(anchors_[0], anchors_[anchor_count_ > 1 ? 1 : 0], text_.data(), pos_, block_limit_, block_,
                        pending_))
        continue;
#endif
#if defined(__SSE2__)
      if (anchor_count_ > 0) {
        const char* d = text_.data();
        const Anchor& a0 = anchors_[0];
        const Anchor& a1 = anchors_[anchor_count_ > 1 ? 1 : 0];
        while (pos_ + 16 <= block_limit_) {
          unsigned mask = a0.Match(d + pos_ + a0.offset);
          if (mask) mask &= a1.Match(d + pos_ + a1.offset);
          const size_t at = pos_;
          pos_ += 16;
          if (mask) {
            block_ = at;
            pending_ = mask;
            break;
          }
        }
        if (pending_) continue;
      }
#endif
      if (pos_ > last) return std::string_view::npos;
      const size_t at = pos_++;
      if (Matches(at)) return at;
    }
  }

 private:
  static constexpr int kVariants = kFoldVariants;
  struct Anchor {
    size_t offset = 0;
    unsigned char bytes[kVariants] = {};
    bool folded_bytes = false;  // two bytes that differ in bit 0x20 only
    unsigned char fold_byte = 0;
#if defined(__SSE2__)
    __m128i vec[kVariants];
    bool folded = false;
    __m128i fold_bit, fold_value;
    // Bit i set when the byte at p[i] is one of the anchor's bytes.
    unsigned Match(const char* p) const {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (folded) return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, fold_bit), fold_value)));
      const __m128i eq = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, vec[0]), _mm_cmpeq_epi8(v, vec[1])),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, vec[2]), _mm_cmpeq_epi8(v, vec[3])));
      return static_cast<unsigned>(_mm_movemask_epi8(eq));
    }
#endif
  };
#if defined(FW_HAVE_AVX2_PATH)
  static bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
  }
  // Bit i set when the byte at p[i] is one of the anchor's bytes.
  __attribute__((target("avx2"))) static unsigned MatchAvx2(const __m256i* vec, bool folded, const char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if (folded)
      return static_cast<unsigned>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), vec[0])));
    const __m256i eq = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, vec[0]), _mm256_cmpeq_epi8(v, vec[1])),
                                       _mm256_or_si256(_mm256_cmpeq_epi8(v, vec[2]), _mm256_cmpeq_epi8(v, vec[3])));
    return static_cast<unsigned>(_mm256_movemask_epi8(eq));
  }
  // The next block of 32 places from pos where both anchors may match, in
  // block and mask; false when none is left before limit (pos is then where
  // the narrower steps go on).
  __attribute__((target("avx2"))) static bool NextBlockAvx2(const Anchor& a0, const Anchor& a1, const char* d,
                                                           size_t& pos, size_t limit, size_t& block, unsigned& mask) {
    __m256i v0[kVariants], v1[kVariants];
    for (int i = 0; i < kVariants; ++i) {
      v0[i] = _mm256_set1_epi8(static_cast<char>(a0.folded_bytes ? a0.fold_byte : a0.bytes[i]));
      v1[i] = _mm256_set1_epi8(static_cast<char>(a1.folded_bytes ? a1.fold_byte : a1.bytes[i]));
    }
    while (pos + 32 <= limit) {
      unsigned m = MatchAvx2(v0, a0.folded_bytes, d + pos + a0.offset);
      if (m) m &= MatchAvx2(v1, a1.folded_bytes, d + pos + a1.offset);
      const size_t at = pos;
      pos += 32;
      if (m) {
        block = at;
        mask = m;
        return true;
      }
    }
    return false;
  }
#endif
  bool Matches(size_t at) const {
    size_t j = 0;
    while (j < key_.size() && plat::UpperChar(static_cast<unsigned char>(text_[at + j])) == static_cast<unsigned char>(key_[j])) ++j;
    return j == key_.size();
  }
  std::string_view text_;
  std::string_view key_;
  Anchor anchors_[2];
  int anchor_count_ = 0;
  bool impossible_ = false;
  size_t block_limit_ = 0;
  size_t pos_ = 0;
  size_t block_ = 0;
  unsigned pending_ = 0;
};

// Every word a phrase word can match begins (case-folded) with it, so the
// places of any one phrase word are a superset of where a hit can be. The
// word likely to have fewest places is taken without reading the text: the
// longest, and of those the one of rarer letters (ByteFrequency).
size_t RarestPhraseWord(const std::vector<std::string>& words) {
  size_t rare = 0;
  int64_t rare_freq = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    int64_t freq = 0;
    for (const char c : words[i]) freq += ByteFrequency(static_cast<unsigned char>(c));
    if (i == 0 || words[i].size() > words[rare].size() || (words[i].size() == words[rare].size() && freq < rare_freq)) {
      rare = i;
      rare_freq = freq;
    }
  }
  return rare;
}

}  // namespace

// A target's finder of the places of its key, made once per text.
class QXTextProcessor::PlaceFinder : public FoldedFinder {
 public:
  using FoldedFinder::FoldedFinder;
};

QXTextBlock::QXTextBlock(const std::string& text, int position, int length) : Position(position), Length(length) {
  Title = text;
  ID = position;
}

QXTextProcessor::QXTextProcessor(QXSubjectArea* area, QXQueryProxy* query)
    : SubjectArea(area), Words(area ? area->WordBreaker.get() : nullptr), Query(query) {}

QXTextProcessor::QXTextProcessor(QXSubjectArea* area, QXQueryProxy* query, QXWordsAdapter* words)
    : SubjectArea(area), Words(words), Query(query), pump_(false) {}

QXTextProcessor::~QXTextProcessor() { Clear(); }

int QXTextProcessor::TextLength() const { return static_cast<int>(std::min<size_t>(Txt().size(), INT_MAX)); }

bool QXTextProcessor::InFields(const std::string& name) const {
  if (name.empty()) return false;
  // Whole items only: the field X is not in "TXT,EX,".
  const std::string list = "," + Fields;
  return list.find("," + name + ",") != std::string::npos;
}

void QXTextProcessor::Reset() {
  targets_.clear();
  targets_ready_ = false;
  next_ = 0;
  Done = 0;
  More = 0;
}

void QXTextProcessor::SetText(const std::string& text, const std::string& fields) { SetText(text, fields, {}); }

void QXTextProcessor::SetText(const std::string& text, const std::string& fields, std::vector<int> starts) {
  if (running_) return;
  Text = text;
  viewing_ = false;
  Fields = fields + ",";
  starts_ = std::move(starts);
  Reset();
  Clear();
  NoteSorted();
}

std::string QXTextProcessor::JoinTexts(const std::vector<std::string_view>& texts, std::vector<int>& starts) {
  constexpr std::string_view kBetween = "\r\n\r\n";
  starts.clear();
  std::string out;
  size_t size = 0;
  for (const std::string_view t : texts) size += t.size() + kBetween.size();
  out.reserve(size);
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) {
      out += kBetween;
      starts.push_back(static_cast<int>(std::min<size_t>(out.size(), INT_MAX)));
    }
    out += texts[i];
  }
  return out;
}

void QXTextProcessor::TextAround(int at, int& begin, int& end) const {
  const int n = TextLength();
  begin = 0;
  end = n;
  const auto next = std::upper_bound(starts_.begin(), starts_.end(), at);
  if (next != starts_.begin()) begin = std::min(*(next - 1), n);
  if (next != starts_.end()) {
    end = std::clamp(*next, begin, n);
    while (end > begin && IsBlank(static_cast<unsigned char>(Txt()[static_cast<size_t>(end - 1)]))) --end;
  }
}

void QXTextProcessor::SetTextView(std::string_view text, const std::string& fields) {
  if (running_) return;
  Text.clear();
  starts_.clear();
  view_ = text.substr(0, static_cast<size_t>(INT_MAX));
  viewing_ = true;
  Fields = fields + ",";
  Reset();
  Clear();
  NoteSorted();
}

void QXTextProcessor::BuildTargets(const QXQueryWord* only, bool phrases_only) {
  targets_.clear();
  if (!Ready()) return;
  for (const QXQueryWord* w : *Query) {
    if (only && w != only) continue;
    if (!InFields(w->Name)) continue;
    Target t;
    if (w->Kind == kWordPlain && !phrases_only) {
      t.word = Words->NormalizeWord(w->Value, t.prefix);
      if (t.word.empty()) continue;
      if (t.prefix) t.stems = Words->PrefixStems(t.word);
    } else if (w->Kind == kWordPhrase) {
      t.phrase = true;
      Words->SetBuffer(w->Value.data(), static_cast<int>(std::min<size_t>(w->Value.size(), INT_MAX)));
      while (Words->NextTextWord(0) > 0) {
        std::string r = Words->ReduceWord(Words->Word());
        if (!r.empty()) t.phrase_words.push_back(std::move(r));
      }
      Words->SetBuffer(nullptr, 0);
      if (t.phrase_words.empty()) continue;  // stop words only: no hits
      const size_t m = t.phrase_words.size();
      t.fail.assign(m, 0);
      for (size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && t.phrase_words[i] != t.phrase_words[k]) k = static_cast<size_t>(t.fail[k - 1]);
        if (t.phrase_words[i] == t.phrase_words[k]) ++k;
        t.fail[i] = static_cast<int>(k);
      }
      t.starts.assign(m, 0);
    } else {
      continue;
    }
    // The same word under two fields is looked for once.
    const bool dup = std::any_of(targets_.begin(), targets_.end(), [&](const Target& o) {
      return o.phrase == t.phrase && o.word == t.word && o.prefix == t.prefix && o.phrase_words == t.phrase_words;
    });
    if (!dup) targets_.push_back(std::move(t));
  }
}

void QXTextProcessor::Pump() {
  if (!pump_) return;
  // Through the data module's pump where there is one: no message runs
  // inside a transaction of a run.
  if (TheDataModule) TheDataModule->PumpMessages();
  else plat::ui::ProcessMessages();
}

// Feeds one token of the text to a phrase's matcher; true when it completes
// a hit, which goes to h.
bool QXTextProcessor::FeedPhraseToken(Target& t, std::string_view tok, int start, Hit& h) {
  QXWordsAdapter& w = *Words;
  if (!starts_.empty()) {
    // A phrase never runs from one of the document's texts into the next.
    const auto b = std::upper_bound(starts_.begin(), starts_.end(), t.fed);
    if (b != starts_.end() && *b <= start) {
      t.matched = 0;
      t.seen = 0;
    }
    t.fed = start;
  }
  const int cut = WordCut();
  const int span = static_cast<int>(tok.size());
  bool found = false;
  // A reduced word is a beginning of the upper-case word, so a token that
  // no phrase word begins cannot match one: it is reduced only when one
  // does, else it is tested against the stop words alone. With no part of
  // the phrase matched, such a token changes nothing and is passed over
  // (whatever it is, the last m counted tokens are still the right ones
  // when a match completes).
  const std::string_view cutTok = tok.substr(0, std::min(tok.size(), static_cast<size_t>(cut)));
  const bool candidate = std::any_of(t.phrase_words.begin(), t.phrase_words.end(), [&](const std::string& p) {
    if (cutTok.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (static_cast<char>(plat::UpperChar(static_cast<unsigned char>(cutTok[i]))) != p[i]) return false;
    return true;
  });
  std::string r;
  if (candidate) {
    r = w.ReduceWord(cutTok);
  } else if (t.matched != 0) {
    upper_.assign(cutTok.size(), '\0');
    for (size_t i = 0; i < cutTok.size(); ++i)
      upper_[i] = static_cast<char>(plat::UpperChar(static_cast<unsigned char>(cutTok[i])));
    if (!w.StopWords.Contains(upper_)) r.assign(1, '\x01');  // a word that matches no phrase word
  }
  if (!r.empty()) {  // stop words are skipped in the text as in the phrase
    const int m = static_cast<int>(t.phrase_words.size());
    t.starts[static_cast<size_t>(t.seen % m)] = start;
    ++t.seen;
    int j = t.matched;
    while (j > 0 && r != t.phrase_words[static_cast<size_t>(j)]) j = t.fail[static_cast<size_t>(j - 1)];
    if (r == t.phrase_words[static_cast<size_t>(j)]) ++j;
    if (j == m) {
      const int first = t.starts[static_cast<size_t>((t.seen - m) % m)];
      h = Hit{first, start + span - first};
      found = true;
      j = t.fail[static_cast<size_t>(m - 1)];
    }
    t.matched = j;
  }
  return found;
}

// Reads words from the target's place on until it finds its next hit, which
// goes to its pending list. False at the end of the text.
bool QXTextProcessor::ScanNext(Target& t) {
  const int n = TextLength();
  if (t.exhausted || t.cursor >= n) {
    t.exhausted = true;
    return false;
  }
  if (t.phrase && BreaksFromMiddle()) return ScanPhraseInWindows(t);
  QXWordsAdapter& w = *Words;
  const int cut = WordCut();
  w.SetBuffer(Txt().data(), n);
  w.Pos = t.cursor;
  int unpumped = 0;
  // A word's hit is a word that begins (case-folded) with its indexed form,
  // or with the shortest of a prefix's stems: the words are broken only from
  // a safe place before each place of that key on (SafeRestartBefore), so
  // a long text is not read word by word up to its first hit.
  std::string_view key;
  if (!t.phrase && BreaksFromMiddle()) {
    key = t.word;
    for (const std::string& stem : t.stems)
      if (stem.size() < key.size()) key = stem;
  }
  int place = 0;
  bool need_place = true;  // every place of the key before the reading is passed
  for (;;) {
    if (!key.empty() && need_place) {
      if (!t.finder) t.finder = std::make_shared<PlaceFinder>(Txt().substr(0, static_cast<size_t>(n)), key);
      t.finder->Seek(static_cast<size_t>(w.Pos));
      const size_t at = t.finder->Next();
      if (at == std::string_view::npos) {
        t.cursor = n;
        t.exhausted = true;
        return false;
      }
      place = static_cast<int>(at);
      const int from = SafeRestartBefore(Txt(), place);
      if (from > w.Pos) w.Pos = from;
      need_place = false;
    }
    const int before = w.Pos;
    const int len = w.NextWord(0);
    if (len <= 0 || w.Pos <= before) {
      t.cursor = n;
      t.exhausted = true;
      return false;
    }
    t.cursor = w.Pos;
    const int start = std::clamp(w.LastStart, 0, n);
    const int span = std::min(len, n - start);
    const std::string_view tok(Txt().data() + start, static_cast<size_t>(span));
    bool found = false;
    Hit h{start, span};
    if (!t.phrase) {
      const std::string& q = t.word;
      if (tok.size() >= q.size()) {
        size_t i = 0;
        while (i < q.size() && static_cast<char>(plat::UpperChar(static_cast<unsigned char>(tok[i]))) == q[i]) ++i;
        // The reduced form of a word is a beginning of its upper-case form.
        if (i == q.size()) found = t.prefix || w.ReduceWord(tok.substr(0, static_cast<size_t>(cut))) == q;
      }
      // A word stored as one of the prefix's stems was found by it too.
      if (!found && !t.stems.empty() && tok.size() >= t.stems.front().size()) {
        size_t i = 0;
        const std::string& shortest = t.stems.front();
        while (i < shortest.size() && static_cast<char>(plat::UpperChar(static_cast<unsigned char>(tok[i]))) == shortest[i]) ++i;
        if (i == shortest.size()) {
          const std::string r = w.ReduceWord(tok.substr(0, static_cast<size_t>(cut)));
          found = std::find(t.stems.begin(), t.stems.end(), r) != t.stems.end();
        }
      }
    } else {
      found = FeedPhraseToken(t, tok, start, h);
    }
    if (found) {
      t.pending.push_back(h);
      Pump();
      return true;
    }
    // The place is passed once a word that starts at or after it was read.
    if (start >= place) need_place = true;
    unpumped += w.Pos - before;
    if (unpumped >= kPumpBytes) {
      unpumped = 0;
      Pump();
      // A message handler may have used the shared word breaker meanwhile.
      w.SetBuffer(Txt().data(), n);
      w.Pos = t.cursor;
    }
  }
}

bool QXTextProcessor::ScanPhraseInWindows(Target& t) {
  const int n = TextLength();
  QXWordsAdapter& w = *Words;
  PhraseScan s = StartScan(Txt().substr(0, static_cast<size_t>(n)), true);
  const size_t rare = RarestPhraseWord(t.phrase_words);
  const int m = static_cast<int>(t.phrase_words.size());
  int before = 0, after = 0;
  for (int i = 0; i < m; ++i)
    if (t.phrase_words[static_cast<size_t>(i)] == t.phrase_words[rare]) {
      before = std::max(before, i);
      after = std::max(after, m - i);
    }
  auto end_of_text = [&]() {
    t.cursor = n;
    t.exhausted = true;
    return false;
  };
  w.SetBuffer(Txt().data(), n);
  w.Pos = t.cursor;
  for (;;) {
    if (t.after_left <= 0) {
      // The next place of the rarest word; one behind the reading is
      // covered by reading on from where it stands.
      if (!t.finder) t.finder = std::make_shared<PlaceFinder>(s.text, t.phrase_words[rare]);
      t.finder->Seek(static_cast<size_t>(t.place + 1));
      const size_t at = t.finder->Next();
      if (at == std::string_view::npos) return end_of_text();
      t.place = static_cast<int>(at);
      if (t.place >= t.cursor) {
        s.scanned = t.cursor;
        const int from = PhraseWindowStart(s, t.place, before);
        w.SetBuffer(Txt().data(), n);
        if (from > t.cursor) {
          t.cursor = from;
          t.matched = 0;
          t.seen = 0;
        }
        w.Pos = t.cursor;
      }
      t.after_left = after;
      t.past = std::max(t.place, t.cursor);
    }
    std::string_view tok;
    int start = 0;
    if (!NextPhraseToken(s, tok, start)) return end_of_text();
    t.cursor = w.Pos;
    Hit h{};
    if (FeedPhraseToken(t, tok, start, h)) {
      t.pending.push_back(h);
      Pump();
      return true;
    }
    if (start >= t.past && IsCountedToken(s, tok)) --t.after_left;
  }
}

const QXTextProcessor::Hit* QXTextProcessor::Peek(Target& t, int from) {
  for (;;) {
    while (!t.pending.empty() && t.pending.front().pos < from) t.pending.pop_front();
    if (!t.pending.empty()) return &t.pending.front();
    if (!ScanNext(t)) return nullptr;
  }
}

void QXTextProcessor::AddFound(const Hit& h) { AddHit(new QXTextBlock(std::string(), h.pos, h.len)); }

void QXTextProcessor::EnsureSorted() {
  const bool unchanged = Count() == sorted_count_ && (Count() == 0 || Items(Count() - 1) == sorted_tail_);
  if (!unchanged) SortHits();
}

void QXTextProcessor::NoteSorted() {
  sorted_count_ = Count();
  sorted_tail_ = Count() > 0 ? Items(Count() - 1) : nullptr;
}

int QXTextProcessor::CheckPhrases(const std::string& text, const std::string& fields, const QXQueryWord* only) {
  if (!Ready()) return 0;
  RunningGuard guard(running_);
  if (!guard.Entered()) return 0;
  Text = text;
  viewing_ = false;
  Fields = fields + ",";
  starts_.clear();
  Reset();
  EnsureSorted();
  BuildTargets(only, true);
  int found = 0;
  for (Target& t : targets_) {
    if (const Hit* h = Peek(t, 0)) {
      AddFound(*h);
      ++found;
    }
  }
  // The steps that may follow look for the words too.
  targets_.clear();
  targets_ready_ = false;
  NoteSorted();
  return found;
}

bool QXTextProcessor::BreaksFromMiddle() const {
  // The windows rely on the plain breaker: the query breaker (Flags 1) keeps
  // brackets and "-" too, and without a least word length nothing is read.
  const QXWordsAdapter& w = *Words;
  if (every_word_ || w.Flags == 1 || w.MinWordLen < 1) return false;
  for (const unsigned char c : {' ', '\t', '\r', '\n'})
    if (w.CharClass(c) != 2) return false;
  return true;
}

// Where the breaker may start in the middle of a text. Its state that lasts
// beyond one token (a number begun by a dropped short token keeps "." and ","
// in the words after it within one call; "@" keeps a following "."; a run of
// word bytes is cut every 300 bytes and one of exactly 299 is dropped) all
// ends with a call that answers a plain word. Such a word is recognized
// without knowing what came before: it follows a blank, tab, CR or LF, is
// made only of word bytes other than ".", "," and "@", is at least
// MinWordLen and under 299 bytes long, and is ended by a blank, tab, CR or
// LF. The breaker's call that reads it ends right after that last byte, from
// wherever it began, so the next call starts there with nothing carried.
int QXTextProcessor::SafeRestartBefore(std::string_view text, int limit) const {
  const QXWordsAdapter& w = *Words;
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto plain = [&](unsigned char c) { return c != 0 && c != '.' && c != ',' && c != '@' && w.CharClass(c) == 0; };
  const int min_len = std::max(1, w.MinWordLen);
  int e = std::min(limit, static_cast<int>(text.size())) - 1;
  while (e >= 1) {
    if (!blank(static_cast<unsigned char>(text[static_cast<size_t>(e)]))) {
      --e;
      continue;
    }
    int p = e;
    while (p > 0 && e - p < kMaxWordChars - 1 && plain(static_cast<unsigned char>(text[static_cast<size_t>(p - 1)]))) --p;
    const int len = e - p;
    if (p >= 1 && len >= min_len && len < kMaxWordChars - 1 && blank(static_cast<unsigned char>(text[static_cast<size_t>(p - 1)])))
      return e + 1;
    e = p < e ? p - 1 : e - 1;
  }
  return 0;
}

bool QXTextProcessor::HasPhrase(std::string_view text, const QXQueryWord* phrase) {
  // One piece: the whole text.
  const auto whole = [text](uint64_t, uint64_t, std::string_view& piece, uint64_t& total) {
    piece = text;
    total = text.size();
    return true;
  };
  return HasPhraseInPieces(whole, phrase, UINT64_MAX);
}

QXTextProcessor::Target* QXTextProcessor::PhraseTarget(const QXQueryWord* phrase) {
  const std::string fields = Fields;
  Fields = phrase->Name + ",";
  BuildTargets(phrase, true);
  Fields = fields;
  return targets_.empty() ? nullptr : &targets_.front();
}

bool QXTextProcessor::HasPhraseInPieces(const PieceReader& read, const QXQueryWord* phrase, uint64_t piece) {
  return HasPhraseInPieces(read, phrase, piece, nullptr);
}

bool QXTextProcessor::HasPhraseInPieces(const PieceReader& read, const QXQueryWord* phrase, uint64_t piece,
                                        const HitStarts* starts) {
  if (!Ready() || !phrase || phrase->Kind != kWordPhrase) return false;
  RunningGuard guard(running_);
  if (!guard.Entered()) return false;
  bool found = false;
  if (Target* t = PhraseTarget(phrase)) found = HasPhraseInPiecesFrom(read, *t, std::max<uint64_t>(piece, 1), starts);
  targets_.clear();
  targets_ready_ = false;
  return found;
}

bool QXTextProcessor::HasPhraseInPiecesFrom(const PieceReader& read, Target& t, uint64_t piece,
                                            const HitStarts* starts) {
  constexpr uint64_t kWhole = static_cast<uint64_t>(INT_MAX);
  const bool windows = BreaksFromMiddle();
  // A hit across a piece's border has at most m - 1 counted words before
  // it; one more is kept as a margin.
  const int overlap = static_cast<int>(t.phrase_words.size());
  uint64_t at = 0, size = windows ? std::min(piece, kWhole) : kWhole;
  for (;;) {
    if (starts && starts->first && windows) {
      // No hit begins before f: the reading goes on from the last safe
      // place before it (each piece starts at one), when the bytes just
      // before f hold one; a hit from there on is found as from the start.
      const uint64_t f = starts->first(at);
      if (f == UINT64_MAX) return false;
      if (f > at && f - at >= std::max<uint64_t>(starts->least_gap, 1)) {
        const uint64_t from = f - std::min(f - at, std::max<uint64_t>(starts->lead_in, 1));
        std::string_view lead;
        uint64_t total = 0;
        if (!read(from, f - from, lead, total)) return false;
        const int p = SafeRestartBefore(lead, static_cast<int>(std::min<uint64_t>(lead.size(), f - from)));
        if (p > 0) at = from + static_cast<uint64_t>(p);
      }
    }
    std::string_view text;
    uint64_t total = 0;
    if (!read(at, size, text, total)) return false;
    text = text.substr(0, static_cast<size_t>(std::min<uint64_t>(text.size(), kWhole)));
    t.matched = 0;
    t.seen = 0;
    if (at + text.size() >= total || size >= kWhole) {
      if (!HasPhraseFrom(text, t)) return false;
      phrase_hit_ += at;
      return true;
    }
    // The piece ends at its last safe place; the next one starts at a safe
    // place that many counted words before it. A piece without them (a long
    // run of stop words, signs or one unbroken word) is read again larger.
    PhraseScan s = StartScan(text, true);
    const int end = SafeRestartBefore(text, s.n);
    const int next = end > 0 ? PhraseWindowStart(s, end, overlap) : 0;
    Words->SetBuffer(nullptr, 0);
    if (next <= 0) {
      size = std::min(2 * size, kWhole);
      continue;
    }
    if (HasPhraseFrom(text.substr(0, static_cast<size_t>(end)), t)) {
      phrase_hit_ += at;
      return true;
    }
    at += static_cast<uint64_t>(next);
  }
}

uint64_t QXTextProcessor::WordPairHash(std::string_view a, std::string_view b) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over a, a separator, b
  for (const unsigned char c : a) h = (h ^ c) * 1099511628211ull;
  h = (h ^ 0x100) * 1099511628211ull;
  for (const unsigned char c : b) h = (h ^ c) * 1099511628211ull;
  // A final mix: the filter takes its block and bits from all 64 bits.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

bool QXTextProcessor::PhrasePairs(const QXQueryWord* phrase, std::vector<uint64_t>& pairs) {
  pairs.clear();
  if (!Ready() || !phrase || phrase->Kind != kWordPhrase) return false;
  RunningGuard guard(running_);
  if (!guard.Entered()) return false;
  if (const Target* t = PhraseTarget(phrase)) {
    const std::vector<std::string>& words = t->phrase_words;
    for (size_t i = 1; i < words.size(); ++i) pairs.push_back(WordPairHash(words[i - 1], words[i]));
  }
  targets_.clear();
  targets_ready_ = false;
  return !pairs.empty();
}

bool QXTextProcessor::WordPairsInPieces(const PieceReader& read, uint64_t piece,
                                        const std::function<void(uint64_t, uint64_t)>& pair) {
  if (!Words) return false;
  RunningGuard guard(running_);
  if (!guard.Entered()) return false;
  constexpr uint64_t kWhole = static_cast<uint64_t>(INT_MAX);
  const bool windows = BreaksFromMiddle();
  uint64_t at = 0, size = windows ? std::min(std::max<uint64_t>(piece, 1), kWhole) : kWhole;
  std::string last;  // the last counted word read
  uint64_t last_at = 0;  // where it begins
  bool have_last = false;
  for (;;) {
    std::string_view text;
    uint64_t total = 0;
    if (!read(at, size, text, total)) return false;
    text = text.substr(0, static_cast<size_t>(std::min<uint64_t>(text.size(), kWhole)));
    const bool final_piece = at + text.size() >= total || size >= kWhole;
    // A piece ends at its last safe place, where the next one starts with
    // the words of the whole text; one without such a place is read again
    // larger.
    int end = static_cast<int>(text.size());
    if (!final_piece) {
      end = SafeRestartBefore(text, end);
      if (end <= 0) {
        size = std::min(2 * size, kWhole);
        continue;
      }
    }
    PhraseScan s = StartScan(text.substr(0, static_cast<size_t>(end)), windows);
    Words->SetBuffer(s.text.data(), s.n);
    Words->Pos = 0;
    std::string_view tok;
    int start = 0;
    while (NextPhraseToken(s, tok, start)) {
      // A stop word (what IsCountedToken tells) reduces to nothing.
      std::string r = Words->ReduceWord(tok.substr(0, std::min(tok.size(), static_cast<size_t>(s.cut))));
      if (r.empty()) continue;
      if (have_last) pair(WordPairHash(last, r), last_at);
      last = std::move(r);
      last_at = at + static_cast<uint64_t>(start);
      have_last = true;
    }
    Words->SetBuffer(nullptr, 0);
    if (final_piece) return true;
    at += static_cast<uint64_t>(end);
  }
}

// The next token from the breaker's place: false at the end of the text.
bool QXTextProcessor::NextPhraseToken(PhraseScan& s, std::string_view& tok, int& start) {
  QXWordsAdapter& w = *Words;
  const int from = w.Pos;
  const int len = w.NextWord(0);
  if (len <= 0 || w.Pos <= from) return false;
  start = std::clamp(w.LastStart, 0, s.n);
  tok = s.text.substr(static_cast<size_t>(start), static_cast<size_t>(std::min(len, s.n - start)));
  s.unpumped += w.Pos - from;
  if (s.unpumped >= kPumpBytes) {
    s.unpumped = 0;
    const int pos = w.Pos;
    Pump();
    // A message handler may have used the shared word breaker meanwhile.
    w.SetBuffer(s.text.data(), s.n);
    w.Pos = pos;
  }
  return true;
}

// True when the token is no stop word (the matcher counts it).
bool QXTextProcessor::IsCountedToken(const PhraseScan& s, std::string_view tok) {
  upper_.assign(std::min(tok.size(), static_cast<size_t>(s.cut)), '\0');
  for (size_t i = 0; i < upper_.size(); ++i) upper_[i] = static_cast<char>(plat::UpperChar(static_cast<unsigned char>(tok[i])));
  return !Words->StopWords.Contains(upper_);
}

// Counted words that start in [from, to), read from a safe place.
int QXTextProcessor::CountedBetween(PhraseScan& s, int from, int to) {
  QXWordsAdapter& w = *Words;
  w.SetBuffer(s.text.data(), s.n);
  w.Pos = from;
  int count = 0;
  std::string_view tok;
  int start = 0;
  while (NextPhraseToken(s, tok, start) && start < to) count += IsCountedToken(s, tok);
  return count;
}

// Where the matcher starts reading for a place q of the rarest word: a safe
// place early enough to hold the `before` counted words that precede it.
int QXTextProcessor::PhraseWindowStart(PhraseScan& s, int q, int before) {
  int from = s.windows ? SafeRestartBefore(s.text, q) : 0;
  // A reading that stands at or past that place goes on from where it is.
  if (s.scanned >= 0 && from <= s.scanned) return from;
  int words = before > 0 && from > 0 ? CountedBetween(s, from, q) : 0;
  while (words < before && from > 0) {
    const int earlier = s.windows ? SafeRestartBefore(s.text, from - 1) : 0;
    words += CountedBetween(s, earlier, from);
    from = earlier;
  }
  return from;
}

// Feeds the matcher from s.scanned on until `after` counted words past q (or
// past where the reading stands) have been read; true at a hit. s.scanned
// moves to where the reading stopped; s.ended tells the text ran out first.
bool QXTextProcessor::ReadPastPlace(PhraseScan& s, Target& t, int q, int after) {
  QXWordsAdapter& w = *Words;
  w.SetBuffer(s.text.data(), s.n);
  w.Pos = s.scanned;
  const int past = std::max(q, s.scanned);
  int words = 0;
  std::string_view tok;
  int start = 0;
  bool hit = false;
  while (words < after && NextPhraseToken(s, tok, start)) {
    Hit h{};
    if (FeedPhraseToken(t, tok, start, h)) {
      hit = true;
      phrase_hit_ = static_cast<uint64_t>(h.pos);
      break;
    }
    if (start >= past && IsCountedToken(s, tok)) ++words;
  }
  s.scanned = w.Pos;
  s.ended = !hit && words < after;
  return hit;
}

int QXTextProcessor::WordCut() const {
  const int len = Words->MaxWordLen;
  return len >= 1 && len <= kMaxWordChars ? len : kMaxWordChars;
}

QXTextProcessor::PhraseScan QXTextProcessor::StartScan(std::string_view text, bool windows) const {
  PhraseScan s;
  s.text = text;
  s.n = static_cast<int>(text.size());
  s.cut = WordCut();
  s.windows = windows;
  return s;
}

bool QXTextProcessor::HasPhraseFrom(std::string_view text, Target& t) {
  QXWordsAdapter& w = *Words;
  PhraseScan s = StartScan(text, BreaksFromMiddle());

  const size_t rare = RarestPhraseWord(t.phrase_words);
  // The counted words before and from the rarest word in a hit.
  const int m = static_cast<int>(t.phrase_words.size());
  int before = 0, after = 0;
  for (int i = 0; i < m; ++i)
    if (t.phrase_words[static_cast<size_t>(i)] == t.phrase_words[rare]) {
      before = std::max(before, i);
      after = std::max(after, m - i);
    }

  w.SetBuffer(text.data(), s.n);
  bool hit = false;
  FoldedFinder places(text, t.phrase_words[rare]);
  for (size_t at = places.Next(); at != std::string_view::npos && !hit; at = places.Next()) {
    const int q = static_cast<int>(at);
    // A place before where the reading stands is covered by going on from there.
    if (q >= s.scanned) {
      const int from = PhraseWindowStart(s, q, before);
      if (from > s.scanned || s.scanned < 0) {
        t.matched = 0;
        t.seen = 0;
        s.scanned = from;
      }
    }
    hit = ReadPastPlace(s, t, q, after);
    if (s.ended) break;  // the end of the text
  }
  w.SetBuffer(nullptr, 0);
  return hit;
}

int QXTextProcessor::FindNextHits() {
  if (!Ready() || Done) return 0;
  RunningGuard guard(running_);
  if (!guard.Entered()) return 0;
  if (!targets_ready_) {
    BuildTargets(nullptr, false);
    targets_ready_ = true;
  }
  EnsureSorted();
  // Each word adds its first hit from next_ on, but only up to the place
  // where some word has its second one: so the list always holds every hit
  // up to its last, and stepping on from there loses none. A round that
  // only finds hits already listed (by a phrase check) goes on.
  for (;;) {
    const int before = Count();
    int limit = INT_MAX;
    bool any = false;
    for (Target& t : targets_) {
      if (!Peek(t, next_)) continue;
      any = true;
      if (t.pending.size() < 2) ScanNext(t);
      if (t.pending.size() >= 2) limit = std::min(limit, t.pending[1].pos - 1);
    }
    if (!any) {
      Done = 1;
      NoteSorted();
      return 0;
    }
    for (Target& t : targets_)
      if (!t.pending.empty() && t.pending.front().pos >= next_ && t.pending.front().pos <= limit)
        AddFound(t.pending.front());
    NoteSorted();
    next_ = limit == INT_MAX ? TextLength() : limit + 1;
    if (Count() > before) return Count();
  }
}

void QXTextProcessor::FindAllHits() {
  if (!Ready() || Done) return;
  RunningGuard guard(running_);
  if (!guard.Entered()) return;
  if (!targets_ready_) {
    BuildTargets(nullptr, false);
    targets_ready_ = true;
  }
  EnsureSorted();
  More = 0;
  // Up to the cap of hits per word; when a word reaches it, the step keeps
  // only the hits up to that word's last one, so that no other word's hits
  // before it are skipped by the next step.
  int limit = INT_MAX;
  std::vector<size_t> taken(targets_.size(), 0);
  for (size_t k = 0; k < targets_.size(); ++k) {
    Target& t = targets_[k];
    if (!Peek(t, next_)) continue;
    while (t.pending.size() < static_cast<size_t>(kMaxHitsPerStep) && ScanNext(t)) {
    }
    taken[k] = std::min(t.pending.size(), static_cast<size_t>(kMaxHitsPerStep));
    if (taken[k] == static_cast<size_t>(kMaxHitsPerStep)) limit = std::min(limit, t.pending[taken[k] - 1].pos);
  }
  for (size_t k = 0; k < targets_.size(); ++k)
    for (size_t i = 0; i < taken[k]; ++i)
      if (targets_[k].pending[i].pos <= limit) AddFound(targets_[k].pending[i]);
  NoteSorted();
  if (limit != INT_MAX) {
    More = 1;
    next_ = limit + 1;
  } else {
    Done = 1;
    next_ = TextLength();
  }
}

void QXTextProcessor::AddHit(QXTextBlock* hit) {
  if (!hit) return;
  // New hits come at or near the end of the sorted list.
  int k = Count();
  while (k > 0 && Items(k - 1)->Position > hit->Position) --k;
  if (k > 0 && Items(k - 1)->Position == hit->Position) {
    if (hit->Length <= Items(k - 1)->Length) {
      delete hit;
      return;
    }
    Delete(k - 1);
    --k;
  }
  Insert(k, hit);
}

void QXTextProcessor::SortHits() {
  std::stable_sort(items_.begin(), items_.end(), [](const QXObject* a, const QXObject* b) {
    return static_cast<const QXTextBlock*>(a)->Position < static_cast<const QXTextBlock*>(b)->Position;
  });
  NoteSorted();
}

std::string QXTextProcessor::SqueezeBlanks(std::string_view text, bool keep_line_breaks) {
  std::vector<int> none;
  return SqueezeBlanks(text, keep_line_breaks, none);
}

std::string QXTextProcessor::SqueezeBlanks(std::string_view text, bool keep_line_breaks, std::vector<int>& starts) {
  if (text.empty()) {
    std::fill(starts.begin(), starts.end(), 0);
    return std::string();
  }
  std::string s(text);
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= ' ') continue;
    c = keep_line_breaks && (u == '\r' || u == '\n') ? '\n' : ' ';
  }
  std::string out;
  out.reserve(s.size());
  const size_t n = s.size();
  // The starts up to offset `upto` of the text go to where the squeezed
  // text is now (one inside a run of blanks: after what is left of it).
  size_t mapped = 0;
  const auto map_to = [&](size_t upto) {
    for (; mapped < starts.size() && static_cast<size_t>(std::max(starts[mapped], 0)) <= upto; ++mapped)
      starts[mapped] = static_cast<int>(std::min<size_t>(out.size(), INT_MAX));
  };
  for (size_t i = 0; i < n;) {
    map_to(i);
    if (s[i] != ' ' && s[i] != '\n') {
      out += s[i++];
      continue;
    }
    size_t j = i;
    while (j < n && (s[j] == ' ' || s[j] == '\n')) ++j;
    // Where one of several texts ends and the next begins, an empty line.
    if (keep_line_breaks && mapped < starts.size() && static_cast<size_t>(std::max(starts[mapped], 0)) <= j)
      out += "\n\n";
    else if (j - i >= 2 && i + 4 < n)
      out += s[j - 1];
    else
      out.append(s, i, j - i);
    i = j;
  }
  map_to(SIZE_MAX);
  return out;
}

std::string QXTextProcessor::GetDescription() const {
  std::string desc;
  if (Words) {
    int text_begin = 0, text_end = 0;
    TextAround(0, text_begin, text_end);
    const std::string_view text = Txt().substr(0, static_cast<size_t>(text_end));
    const int64_t len = text_end;
    int p = 1;
    for (int count = 1;; ++count) {
      int first = 0, end = 0;
      const int start = Words->FindSentenceBounds(text, p, false, kSentenceWindow, first, end);
      // A sentence start of 0: no word in the window.
      if (start >= 1 && end > start) desc = SqueezeBlanks(text.substr(0, static_cast<size_t>(end - 1)), false);
      p = std::max(end, p) + 1;
      if (static_cast<int>(desc.size()) >= kDescriptionMin || p >= len - 10 || count >= kDescriptionSentences) break;
    }
  }
  if (desc.empty()) return "No description";
  std::replace(desc.begin(), desc.end(), '\n', ' ');
  std::replace(desc.begin(), desc.end(), '\r', ' ');
  return desc;
}

std::string QXTextProcessor::GetExcerpt(int i, int n) {
  QXTextBlock* hit = Items(i);
  if (!hit || !Words) return std::string();
  const int64_t c = hit->Position;
  if (c < 0 || c >= TextLength()) return std::string();
  // A document of several texts: the one the hit lies in, as if alone.
  int begin = 0, end = 0;
  TextAround(static_cast<int>(c), begin, end);
  std::string excerpt = c < end ? ExcerptOf(Txt().substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)),
                                            c - begin, std::clamp<int64_t>(hit->Length, 0, end - c), n)
                                : std::string();
  hit->Title = excerpt;
  return excerpt;
}

// The window of an excerpt (1-based f, k bytes; below): a sentence start
// shortly before the hit, at most its own position. The second scan starts
// at d, a sentence start before the hit (or where the words of the first
// window ended), and does not count the sentence d begins: a start it finds
// past the hit's first byte means the hit lies in that sentence, and the
// window stays at d. The window then grows to its size, and at least to the
// hit's end.
std::string QXTextProcessor::ExcerptOf(std::string_view text, int64_t c, int64_t length, int n) const {
  const int64_t len = static_cast<int64_t>(text.size());
  const int w = std::clamp(n, 1, kMaxExcerptFactor) * kExcerptUnit;

  int first = 0, end = 0;
  int64_t f = Words->FindSentenceBounds(text, c <= kExcerptUnit ? 1 : static_cast<int>(c - kExcerptUnit), true, w, first, end);
  if (f > c) f = first;
  int64_t d = f + w > len ? len : end;
  if (d < c) {
    const int64_t from = std::max<int64_t>(d, 1);
    f = Words->FindSentenceBounds(text, static_cast<int>(from), true, w, first, end);
    if (f > c + 1) f = from;
    d = end;
  }
  f = std::min(f, c + 1);
  int64_t k = d - f + 1;
  if (f < 1) f = 1;

  const std::string_view rest = text.substr(static_cast<size_t>(std::min(f - 1, len)));
  SqueezedLength squeezed(rest);
  // Grows in steps until the squeezed excerpt fills the size asked for.
  while (squeezed.At(static_cast<size_t>(std::max<int64_t>(k, 0))) < static_cast<size_t>(w) && k < len - f) k += kExcerptGrow;
  k = std::max(k, c + length - f + 1);  // up to the hit's end
  return SqueezeBlanks(rest.substr(0, static_cast<size_t>(std::max<int64_t>(k, 0))), false);
}

// The same steps as GetExcerpt, each read of the text asked of the window.
bool QXTextProcessor::ExcerptFromWindow(std::string_view window, uint64_t from, uint64_t total, uint64_t hit,
                                        int length, int n, std::string& excerpt) const {
  if (!Words) return false;
  const int64_t len = static_cast<int64_t>(std::min<uint64_t>(total, INT_MAX));
  const int64_t c = static_cast<int64_t>(std::min<uint64_t>(hit, INT_MAX));
  if (c >= len) {
    excerpt.clear();
    return true;
  }
  const int64_t wfrom = static_cast<int64_t>(std::min<uint64_t>(from, INT_MAX));
  const int64_t wend = wfrom + static_cast<int64_t>(std::min<uint64_t>(window.size(), INT_MAX - wfrom));
  // Bytes [a, b) of the text, when the window holds them.
  const auto bytes = [&](int64_t a, int64_t b, std::string_view& out) {
    if (a < wfrom || b > wend || a > b) return false;
    out = window.substr(static_cast<size_t>(a - wfrom), static_cast<size_t>(b - a));
    return true;
  };
  const int w = std::clamp(n, 1, kMaxExcerptFactor) * kExcerptUnit;
  // FindSentenceBounds on the whole text from 1-based position s: it reads
  // positions s .. min(len, s + w) - 1, tells a start at 1 by its value, and
  // takes the text's length for its limit. It is given the bytes from one
  // before s (so that s is not its 1) to that limit.
  const auto bounds = [&](int64_t s, int64_t& start, int& first, int& end) {
    if (s < 1) s = 1;
    const int64_t base = s == 1 ? 0 : s - 2;
    std::string_view part;
    if (!bytes(base, std::min<int64_t>(len, s + w), part)) return false;
    int f = 0, e = 0;
    const int r = Words->FindSentenceBounds(part, static_cast<int>(s - base), true, w, f, e);
    start = r == 0 ? 0 : r + base;
    first = f == 0 ? 0 : static_cast<int>(f + base);
    end = e == 0 ? 0 : static_cast<int>(e + base);
    return true;
  };
  int first = 0, end = 0;
  int64_t f = 0;
  if (!bounds(c <= kExcerptUnit ? 1 : c - kExcerptUnit, f, first, end)) return false;
  if (f > c) f = first;
  int64_t d = f + w > len ? len : end;
  if (d < c) {
    const int64_t at = std::max<int64_t>(d, 1);
    if (!bounds(at, f, first, end)) return false;
    if (f > c + 1) f = at;
    d = end;
  }
  f = std::min(f, c + 1);
  int64_t k = d - f + 1;
  if (f < 1) f = 1;

  // The rest of the text from f on, as far as the window holds it.
  const int64_t rest_at = std::min(f - 1, len);
  const int64_t rest_size = len - rest_at;
  std::string_view rest;
  if (!bytes(rest_at, std::min(wend, len), rest) && !bytes(rest_at, rest_at, rest)) return false;
  SqueezedLength squeezed(rest);
  const auto held = [&](int64_t want) { return std::min(std::max<int64_t>(want, 0), rest_size) <= static_cast<int64_t>(rest.size()); };
  // Grows in steps until the squeezed excerpt fills the size asked for.
  for (;;) {
    if (!held(k)) return false;
    if (!(squeezed.At(static_cast<size_t>(std::max<int64_t>(k, 0))) < static_cast<size_t>(w) && k < len - f)) break;
    k += kExcerptGrow;
  }
  k = std::max(k, c + std::clamp<int64_t>(length, 0, len - c) - f + 1);  // up to the hit's end
  if (!held(k)) return false;
  excerpt = SqueezeBlanks(rest.substr(0, static_cast<size_t>(std::min(std::max<int64_t>(k, 0), rest_size))), false);
  return true;
}

int QXTextProcessor::FirstHitInPieces(const PieceReader& read, const std::string& fields, uint64_t piece,
                                      uint64_t& hit, int& length) {
  hit = 0;
  length = 0;
  if (!Ready() || running_) return 0;
  constexpr uint64_t kWhole = static_cast<uint64_t>(INT_MAX);
  const bool windows = BreaksFromMiddle();
  // A phrase hit across a piece's border has at most m - 1 counted words
  // before it (m: the longest phrase's); one more is kept as a margin, as
  // HasPhraseInPieces keeps it.
  int overlap = 0;
  Fields = fields + ",";
  BuildTargets(nullptr, false);
  // A query with nothing to look for in these fields (a date range, a word
  // of another field) has no hit in any text: the text is not read.
  const bool nothing_sought = targets_.empty();
  for (const Target& t : targets_) overlap = std::max(overlap, static_cast<int>(t.phrase_words.size()));
  targets_.clear();
  if (nothing_sought) {
    SetTextView({}, fields);
    return 0;
  }
  uint64_t at = 0, size = windows ? std::min(std::max<uint64_t>(piece, 1), kWhole) : kWhole;
  for (;;) {
    std::string_view text;
    uint64_t total = 0;
    if (!read(at, size, text, total)) {
      SetTextView({}, fields);
      return -1;
    }
    text = text.substr(0, static_cast<size_t>(std::min<uint64_t>(text.size(), kWhole)));
    const bool final_piece = at + text.size() >= total || size >= kWhole;
    // A piece ends at its last safe place; a hit that starts before `next`
    // (a safe place `overlap` counted words before that end) ends inside
    // it, and the next piece starts there.
    int end = static_cast<int>(text.size()), next = end;
    if (!final_piece) {
      PhraseScan s = StartScan(text, true);
      end = SafeRestartBefore(text, s.n);
      next = end > 0 ? PhraseWindowStart(s, end, overlap) : 0;
      Words->SetBuffer(nullptr, 0);
      if (next <= 0) {
        size = std::min(2 * size, kWhole);
        continue;
      }
    }
    SetTextView(text.substr(0, static_cast<size_t>(end)), fields);
    FindNextHits();
    const QXTextBlock* first = Count() > 0 ? Items(0) : nullptr;
    if (first && (final_piece || first->Position < next)) {
      hit = at + static_cast<uint64_t>(first->Position);
      length = first->Length;
      SetTextView({}, fields);
      return 1;
    }
    if (final_piece) {
      SetTextView({}, fields);
      return 0;
    }
    at += static_cast<uint64_t>(next);
  }
}

const QXQueryWord* QXTextProcessor::SolePhrase(const std::string& fields) {
  if (!Ready() || running_) return nullptr;
  const std::string kept = Fields;
  Fields = fields + ",";
  BuildTargets(nullptr, false);
  const QXQueryWord* sole = nullptr;
  if (targets_.size() == 1 && targets_.front().phrase) {
    // The query words of that target: one phrase, perhaps under several of
    // the fields; the first whose field the phrase check reads.
    for (const QXQueryWord* w : *Query)
      if (w->Kind == kWordPhrase && InFields(w->Name)) {
        sole = w;
        break;
      }
  }
  targets_.clear();
  targets_ready_ = false;
  Fields = kept;
  return sole;
}

int QXTextProcessor::ExcerptInPieces(const PieceReader& read, const std::string& fields, int n, uint64_t piece,
                                      std::string& excerpt, const uint64_t* known_hit) {
  excerpt.clear();
  uint64_t hit = known_hit ? *known_hit : 0;
  int length = 0;
  const int found = known_hit ? 1 : FirstHitInPieces(read, fields, piece, hit, length);
  if (found < 0) return -1;
  std::string_view text;
  uint64_t total = 0;
  if (known_hit) {
    // Its length (the excerpt reaches to its end): the first hit of the
    // text read from a safe place shortly before it, where the reading is
    // that of the whole text; from the start when there is none.
    uint64_t base = 0;
    if (BreaksFromMiddle() && hit > 0) {
      const uint64_t lead = hit > kKnownHitLeadIn ? hit - kKnownHitLeadIn : 0;
      if (!read(lead, hit - lead, text, total)) return -1;
      const int p = SafeRestartBefore(text, static_cast<int>(std::min<uint64_t>(text.size(), hit - lead)));
      if (p > 0) base = lead + static_cast<uint64_t>(p);
    }
    const PieceReader from_base = [&read, base](uint64_t at, uint64_t size, std::string_view& out, uint64_t& all) {
      if (!read(base + at, size, out, all)) return false;
      out = out.substr(0, static_cast<size_t>(std::min<uint64_t>(out.size(), size)));
      all = all > base ? all - base : 0;
      return true;
    };
    // Small pieces: the hit begins in the first (a long one is read on).
    uint64_t at = 0;
    int l = 0;
    const int r = FirstHitInPieces(from_base, fields, std::min(piece, hit - base + kKnownHitPiece), at, l);
    if (r < 0) return -1;
    if (r == 1 && base + at == hit) length = l;
  }
  if (found == 0) {
    // The description reads at most the text's first
    // kDescriptionSentences * (kSentenceWindow + 1) bytes and compares
    // positions there with the text's length less 10: a first piece of
    // kDescriptionReach bytes gives what the whole text gives.
    if (!read(0, std::max<uint64_t>(piece, kDescriptionReach), text, total)) return -1;
    if (text.size() < total && text.size() < kDescriptionReach) return -1;
    SetTextView(text, fields);
    excerpt = GetDescription();
    SetTextView({}, fields);
    return 0;
  }
  // A window around the hit, grown until it holds what the excerpt reads.
  uint64_t before = 4 * kExcerptUnit + 2, after = std::max<uint64_t>(4096, 8 * static_cast<uint64_t>(std::clamp(n, 1, kMaxExcerptFactor)) * kExcerptUnit);
  for (;;) {
    const uint64_t from = hit > before ? hit - before : 0;
    if (!read(from, before + after, text, total)) return -1;
    if (ExcerptFromWindow(text, from, total, hit, length, n, excerpt)) return 1;
    if (from == 0 && text.size() >= total) return -1;  // cannot happen: the whole text holds every byte
    before *= 2;
    after *= 2;
  }
}

void QXTextProcessor::AppendMarkedText(QXXmlNode& node, std::string_view begin, std::string_view end) const {
  std::vector<std::pair<int, int>> hits;
  hits.reserve(static_cast<size_t>(Count()));
  for (const QXTextBlock* h : *this) hits.emplace_back(h->Position, h->Length);
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::string_view text = Txt();
  size_t at = 0;
  for (const auto& [pos, length] : hits) {
    if (pos < 0 || length <= 0 || static_cast<size_t>(pos) < at || static_cast<size_t>(pos) >= text.size()) continue;
    const size_t stop = std::min(text.size(), static_cast<size_t>(pos) + static_cast<size_t>(length));
    node.AppendText(text.substr(at, static_cast<size_t>(pos) - at));
    node.AppendMarkup(begin);
    node.AppendText(text.substr(static_cast<size_t>(pos), stop - static_cast<size_t>(pos)));
    node.AppendMarkup(end);
    at = stop;
  }
  node.AppendText(text.substr(at));
}
