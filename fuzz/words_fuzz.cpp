// The word breaker reads every document text and query word with settings
// from a Dict.ini that users may edit: any text under any settings must be
// cut within the word buffer, and every call must make progress.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/Qxwords.h"
#include "core/Recflags.h"
#include "platform/cp1251.h"

namespace {

// Settings near the edges more often than anywhere else.
std::string Number(FuzzedDataProvider& p) {
  switch (p.ConsumeIntegralInRange(0, 3)) {
    case 0: return std::to_string(p.ConsumeIntegralInRange(-3, 5));
    case 1: return std::to_string(p.ConsumeIntegralInRange(295, 305));
    case 2: return std::to_string(p.ConsumeIntegral<int>());
    default: return p.ConsumeRandomLengthString(12);
  }
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// ReduceWord as a look-up of every cut point would do it: the word's
// longest listed ending goes, 3 characters staying.
std::string ReferenceReduce(const QXWordsAdapter& words, std::string_view word) {
  std::string w = plat::UpperCase(word);
  if (words.StopWords.Contains(w)) return std::string();
  const int L = static_cast<int>(w.size());
  if (L >= 4 && !words.Exceptions.Contains(w))
    for (int n = std::max(3, L - words.Endings.MaxLength()); n <= L - 1; ++n)
      if (words.Endings.Contains(std::string_view(w).substr(static_cast<size_t>(n)))) {
        w.resize(static_cast<size_t>(n));
        break;
      }
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider p(data, size);
  QXDictionaryTexts t;
  if (p.ConsumeBool()) {
    t.DictIni = "[Dictionary]\nMinWordLen=" + Number(p) + "\nMaxWordLen=" + Number(p) +
                "\nFlags=" + (p.ConsumeBool() ? "1" : Number(p)) + "\nWildChar=" + p.ConsumeRandomLengthString(4) +
                "\nAllowDelimiters=" + p.ConsumeRandomLengthString(8) + "\nAllowSymbols=" +
                p.ConsumeRandomLengthString(8) + "\n";
  } else {
    t.DictIni = p.ConsumeRandomLengthString(200);
  }
  t.StopWords = p.ConsumeRandomLengthString(64);
  t.Exceptions = p.ConsumeRandomLengthString(64);
  t.Endings = p.ConsumeRandomLengthString(64);
  const int mode = p.ConsumeBool() ? RF_NOTPARSE : 0;
  const int start = p.ConsumeIntegral<int>();
  const int count = p.ConsumeIntegral<int>();
  const std::string input = p.ConsumeRemainingBytesAsString();

  QXWordsAdapter words("", t);
  Check(words.MaxWordLen >= 1 && words.MaxWordLen <= kMaxWordChars);
  words.SetBuffer(input.data(), static_cast<int>(input.size()));
  int calls = 0;
  for (;;) {
    const int prev = words.Pos;
    const int n = words.NextWord(mode);
    if (n == 0) break;
    Check(n > 0 && words.Pos > prev && words.Pos <= words.InputLength);
    Check(++calls <= words.InputLength);
    Check(std::memchr(words.WordBuffer.data(), 0, words.WordBuffer.size()) != nullptr);
    const std::string_view w = words.Word();
    Check(w.size() <= kMaxWordChars + 2);
    const std::string reduced = words.ReduceWord(w);
    Check(reduced.size() <= w.size());
    Check(reduced == ReferenceReduce(words, w));
    bool wildcard = false;
    const std::string normal = words.NormalizeWord(w, wildcard);
    Check(normal.size() <= std::max<size_t>(w.size(), kMaxWordChars) + words.WildChar.size());
  }
  int first = 0, end = 0;
  const int s = words.FindSentenceBounds(input, start, start & 1, count, first, end);
  Check(s >= 0 && first >= 0 && end >= 0);
  Check(static_cast<size_t>(end) <= input.size() + 1 || end <= start);
  return 0;
}
