// Helpers of the phrase filter tests: texts where a phrase filter turns
// away some and lets others through, and whether a zone's filters are whole.
#pragma once

#include <random>
#include <string>
#include <string_view>

#include "core/Fixedint.h"
#include "platform/fileio.h"
#include "search/Qxphrasefilter.h"

namespace phrasefiltertest {

// About 2 KB of filler words a text; "harbor light" in every one, "quiet
// harbor" in the even ones (the odd ones hold "quiet" and "harbor" apart).
inline std::string HarborText(int i) {
  const char* const filler[] = {"kernel", "memory", "process", "thread", "driver", "buffer",
                                "signal", "device", "module", "socket", "packet", "window"};
  std::mt19937 rng(static_cast<unsigned>(i) + 1);
  std::string t;
  for (int w = 0; w < 280; ++w) {
    t += filler[rng() % std::size(filler)];
    t += w % 13 == 12 ? ".\n" : " ";
    if (w == 40 + i) t += "harbor light ";
    if (w == 150) t += i % 2 == 0 ? "quiet harbor " : "quiet kernel harbor ";
  }
  return t + "h" + std::to_string(i) + "\n";
}

// Whether ids 1 .. count (each with a text) each have an entry of this
// version whose header and every block hold their checks.
inline bool FiltersWhole(const std::string& folder, uint32_t count) {
  std::string idx, dat;
  if (plat::fileio::ReadFile(folder + "/" + phrasefilter::kIndexFile, idx) != plat::fileio::IoStatus::Ok ||
      plat::fileio::ReadFile(folder + "/" + phrasefilter::kDataFile, dat) != plat::fileio::IoStatus::Ok ||
      idx.size() < (uint64_t{count} + 1) * 8)
    return false;
  for (uint32_t id = 1; id <= count; ++id) {
    const uint64_t where = DecodeFixed64(idx.data() + uint64_t{id} * 8);
    phrasefilter::Header h;
    if (where == 0 || where - 1 >= dat.size() ||
        !phrasefilter::DecodeHeader(std::string_view(dat).substr(where - 1), h) || h.id != id || !h.checked ||
        where - 1 + phrasefilter::EntryBytes(h) > dat.size())
      return false;
    const uint64_t blocks = (phrasefilter::EntryBytes(h) - phrasefilter::kHeaderSize) / phrasefilter::kBlockSize;
    for (uint64_t n = 0; n < blocks; ++n)
      if (!phrasefilter::BlockCheckHolds(dat.data() + where - 1 + phrasefilter::kHeaderSize + n * 64, id, n))
        return false;
  }
  return true;
}

}  // namespace phrasefiltertest
