// The text scan of mixed data reads whole streams of Word documents, the
// DOS/Windows guess and the plain-text decoding whole text files: any bytes,
// with any code table, must give a text without zero bytes, and the scan must
// touch nothing outside the length it is given. The cut of a long text keeps
// at most its limit and leaves out at most one character (up to 3 bytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "DataSources/QXComDS4/Qxconvert.h"
#include "DataSources/QXComDS4/Qxtextscan.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int table = data[0] % (kCodeTableCount + 1);  // one index past the tables
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // Guard bytes after the length: the scan must leave them alone.
  std::vector<char> buf(bytes.begin(), bytes.end());
  buf.insert(buf.end(), {'\x11', '\x22', '\x33', '\x44'});
  const std::string text = ExtractBinaryText(buf.data(), bytes.size(), table);
  Check(std::memcmp(buf.data() + bytes.size(), "\x11\x22\x33\x44", 4) == 0);
  Check(text.find('\0') == std::string::npos);
  Check(table < kCodeTableCount || text.empty());

  const std::string plain = DecodePlainText(bytes);
  Check(plain.find('\0') == std::string::npos);
  Check(plain.size() <= bytes.size());
  Check(OemToAnsi(bytes).size() == bytes.substr(0, bytes.find('\0')).size());
  IsAnsiSample(bytes.substr(AnsiSampleOffset(bytes.size())), bytes.size());

  // The bytes past the limit are what a reading sees beyond it.
  const size_t limit = bytes.size() - std::min<size_t>(bytes.size(), data[0] % (kTextCutLookahead + 2));
  const size_t kept = TextCutLength(bytes, limit);
  Check(kept <= limit && kept + 3 >= limit);
  return 0;
}
