// fwtool words: the word breaker of a dictionary folder over stdin.
#include <cstdio>
#include <string>

#include "core/Qxwords.h"
#include "tools/fwtool/fwtool.h"

namespace {

void PrintLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

int RunWords(const FwArgs& a) {
  if (a.empty() || a.size() > 2) return FwUsage("words");
  // The mode comes from the second argument alone, so reduce and query are never both set.
  const bool reduce = a.size() == 2 && a[1] == "--reduce";
  const bool query = a.size() == 2 && a[1] == "--query";
  if (a.size() == 2 && !reduce && !query) return FwUsage("words");
  QXWordsAdapter words(a[0]);
  const std::string input = FwReadStdin();
  if (query) {
    // Each blank-separated item is one query word, as the index lookup gets it.
    size_t i = 0;
    while (i < input.size()) {
      while (i < input.size() && static_cast<unsigned char>(input[i]) <= ' ') ++i;
      size_t e = i;
      while (e < input.size() && static_cast<unsigned char>(input[e]) > ' ') ++e;
      if (e > i) {
        bool wildcard = false;
        // NormalizeWord also sets wildcard, printed as a trailing " 1" or " 0"; an empty form
        // prints no line.
        const std::string form = words.NormalizeWord(std::string_view(input).substr(i, e - i), wildcard);
        if (!form.empty()) PrintLine(form + (wildcard ? " 1" : " 0"));
      }
      i = e;
    }
    return 0;
  }
  // SetBuffer takes an int length, so longer input is refused here.
  if (input.size() > INT32_MAX) {
    std::fprintf(stderr, "fwtool words: input too long\n");
    return 1;
  }
  words.SetBuffer(input.data(), static_cast<int>(input.size()));
  // A positive NextWord result means Word() holds the next word.
  while (words.NextWord(0) > 0) {
    if (!reduce) {
      PrintLine(words.Word());
      continue;
    }
    // A word whose reduced form is empty prints nothing.
    const std::string form = words.ReduceWord(words.Word());
    if (!form.empty()) PrintLine(form);
  }
  return 0;
}

FWTOOL_COMMAND("words", "words DICTDIR [--reduce | --query]   (words of stdin; --query: blank-separated query words)",
               RunWords);

}  // namespace
