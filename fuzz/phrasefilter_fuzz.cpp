// A zone's phrase filter files can be damaged or foreign: any bytes of
// "phrases.idx" and "phrases.dat" must open (or be refused) and answer
// without a crash, a hang or a read outside the files.
//
// Input: a little-endian 16-bit length, then that many bytes of
// "phrases.idx", the rest "phrases.dat"; the first 8 bytes of the input
// (when there are) also give the id asked for and the text it is asked
// about is read from the entry it finds, so that matching entries get past
// their header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Fixedint.h"
#include "platform/fileio.h"
#include "platform/largemem.h"
#include "platform/path.h"
#include "platform/randomfile.h"
#include "search/Qxphrasefilter.h"

namespace {

const std::string& Zone() {
  static const std::string dir = plat::fileio::CreateTempDir("phrasefilter_fuzz");
  return dir;
}

void Put(const std::string& name, const uint8_t* p, size_t n) {
  std::FILE* f = std::fopen(plat::path::Join(Zone(), name).c_str(), "wb");
  if (!f) return;
  if (n) std::fwrite(p, 1, n, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t n = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
  const uint8_t* p = data + 2;
  const size_t rest = size - 2;
  if (n > rest) n = rest;
  Put(phrasefilter::kIndexFile, p, n);
  Put(phrasefilter::kDataFile, p + n, rest - n);
  const phrasefilter::Reader reader(Zone());
  // Every id the index could name, asked about the text its entry names;
  // then all of them at once about the first such text (as a search judges
  // its candidates), twice each, in reverse.
  std::vector<uint32_t> ids;
  phrasefilter::Header first;
  first.fingerprint = 1;
  bool have_first = false;
  for (uint32_t id = 0; id <= n / 8 + 1; ++id) {
    phrasefilter::Header text;
    text.fingerprint = 1;
    if (uint64_t{id} * 8 + 8 <= n) {
      const uint64_t at = DecodeFixed64(reinterpret_cast<const char*>(p) + uint64_t{id} * 8);
      if (at > 0 && at - 1 < rest - n)
        phrasefilter::DecodeHeader(std::string(reinterpret_cast<const char*>(p + n + (at - 1)),
                                               std::min<uint64_t>(phrasefilter::kHeaderSize, rest - n - (at - 1))),
                                   text);
    }
    const std::vector<uint64_t> pairs = {0, id, 0x9e3779b97f4a7c15ull * (id + 1)};
    reader.Excludes(id, text, pairs);
    if (!have_first && text.id != 0) {
      first = text;
      have_first = true;
    }
    ids.insert(ids.begin(), {id, id});
    // A long text's segments, where the entry has them.
    phrasefilter::Reader::Entry entry;
    if (reader.Find(id, text, entry)) {
      std::vector<char> may;
      uint32_t shift = 0;
      reader.Lacks(entry, pairs);
      reader.PairSegments(entry, pairs[2], may, shift);
    }
  }
  std::vector<phrasefilter::Reader::Verdict> verdicts;
  plat::LargeMemory buffer;
  reader.Judge(ids, first, {1, 0x9e3779b97f4a7c15ull}, verdicts, buffer);
  // A build's reading of every entry the slots point at.
  plat::RandomFile dat;
  if (dat.Open(plat::path::Join(Zone(), phrasefilter::kDataFile), plat::RandomFile::Mode::ReadOnly) ==
      plat::fileio::IoStatus::Ok) {
    std::string slots(reinterpret_cast<const char*>(p), n);
    slots.resize(std::max<size_t>(slots.size(), 8));
    phrasefilter::VerifyEntries(dat, rest - n, slots, static_cast<uint32_t>(slots.size() / 8 - 1),
                                static_cast<uint32_t>(n / 4));
  }
  return 0;
}
