// Throughput of the document converters' text readers on 2 MB inputs: the
// HTML passes must stay linear (every page of a corpus passes through them),
// as must the RTF reader and the word extractor.
#include <benchmark/benchmark.h>

#include <string>

#include "DataSources/QXComDS4/Qxhtml.h"
#include "DataSources/QXComDS4/Qxrtf.h"
#include "DataSources/QXComDS4/Qxuniconv.h"

namespace {

// The size each generated input reaches.
constexpr size_t kSize = 2 * 1024 * 1024;

// Whole pieces are appended until kSize is reached, so the result is at least kSize and shorter
// than kSize plus one piece; the reserve avoids regrowth.
std::string Repeat(const std::string& piece) {
  std::string s;
  s.reserve(kSize + piece.size());
  while (s.size() < kSize) s += piece;
  return s;
}

// An ordinary page, and one made of what each pass searches for.
const std::string kPage =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
    "<title>Bench</title></head><body>" +
    Repeat("<p>Some <b>text</b> of a page, with a <a href=\"x.html\">link</a>&nbsp;and&amp;more.<br>\r\n"
           "<table><tr><td>cell</td><td>\xcf\xf0\xe8\xe2\xe5\xf2</td></tr></table>\r\n");
// Unclosed tags and entities repeated back to back, so every pass meets what it searches for at
// each few bytes.
const std::string kHostilePage =
    Repeat("<meta x<title><script<style<object&nbsp;&amp;&quot;&lt;&gt;<br><p><tr>\n   ");

void BM_HtmlPage(benchmark::State& state, const std::string* page) {
  for (auto _ : state) {
    // The converter is built inside the loop, so building it is timed with the conversion.
    QXHtmlConverter c = QXHtmlConverter::FromText(*page);
    c.Convert();
    // Keeps the converted text alive so the work cannot be optimized away.
    benchmark::DoNotOptimize(c.Text.data());
  }
  // Bytes per second are measured on the input size, so both pages report input throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page->size()));
}
BENCHMARK_CAPTURE(BM_HtmlPage, ordinary, &kPage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HtmlPage, hostile, &kHostilePage)->Unit(benchmark::kMillisecond);

void BM_Rtf(benchmark::State& state) {
  // The RTF text is built once, outside the loop, so only RtfToText is timed.
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}}" +
      Repeat("\\pard\\plain\\f0\\fs24 Some {\\b bold} text \\'cf\\'f0\\'e8 \\u1055?\\u1088?{\\*\\bkmkstart x}"
             "\\cell\\row\\par\r\n") +
      "}";
  for (auto _ : state) benchmark::DoNotOptimize(RtfToText(rtf).data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rtf.size()));
}
BENCHMARK(BM_Rtf)->Unit(benchmark::kMillisecond);

void BM_Uniconv(benchmark::State& state) {
  std::string data = Repeat("binary\x07\x01\x02 words and text \xcf\xf0\xe8 zzzzzzz\x1f\x04\x10\x04");
  for (auto _ : state) {
    // The stream is constructed in each pass, so its cost is timed with the extraction.
    QXByteStream in(data);
    benchmark::DoNotOptimize(ExtractWordsFrom(in, rkData).data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Uniconv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
