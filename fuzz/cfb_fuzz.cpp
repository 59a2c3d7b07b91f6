// Compound files come from any document on disk: every image must open or
// fail cleanly, and every stream read whole must agree with a read of a range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DataSources/cfb/CompoundFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cfb::CompoundFile f;
  if (f.OpenBuffer(std::string(reinterpret_cast<const char*>(data), size)) != cfb::Status::Ok) return 0;
  for (const cfb::Entry& e : f.Entries()) {
    f.Find(e.name, f.Entries()[e.parent]);
    if (!e.IsStream()) continue;
    cfb::Stream st;
    if (f.OpenStream(e, st) != cfb::Status::Ok) continue;
    std::string all;
    if (st.ReadAll(all) != cfb::Status::Ok) continue;
    if (all.size() != st.size()) __builtin_trap();
    const uint64_t at = st.size() / 3;
    char buf[700];
    size_t got = 0;
    if (st.Read(at, buf, sizeof buf, &got) != cfb::Status::Ok || all.compare(at, got, buf, got) != 0) __builtin_trap();
  }
  return 0;
}
