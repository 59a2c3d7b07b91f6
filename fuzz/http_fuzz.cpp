// HTTP replies and desktop-search replies from outside. The first byte picks
// the path: even, the bytes are an HTTP reply, parsed whole and again in
// pieces (both must agree), and a whole reply's body is read as a search
// reply; odd, the rest is a search reply. Every result's fields and ids are
// read back, and the ids must stay 24-bit and lead back to their result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "search/Qxgds.h"
#include "search/Qxhttp.h"

namespace {

void ReadSearchReply(const std::string& xml) {
  ParseGdsReply(xml);
  const TGdsSearchResult& reply = GdsSearchResult();
  for (int i = 0; i < reply.ResultCount(); ++i) {
    const QXXmlNode* r = reply.Result(i);
    for (int code = 1; code < kGdsFieldCodes; ++code) (void)GdsFieldText(r, code);
    const uint32_t id = reply.IdOf(i);
    if (id > kMaxDocId) __builtin_trap();
    if (id != 0 && reply.DocIdOf(id).empty()) __builtin_trap();
  }
  QXRecBlock block;
  if (!reply.DocIndex.empty()) GetGdsField(reply.DocIndex.front().first, 0, &block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode & 1) {
    ReadSearchReply(std::string(rest));
    return 0;
  }
  constexpr size_t kMaxBody = 1 << 16;
  THttpReplyParser whole(kMaxBody);
  bool ok_whole = whole.Feed(rest);
  if (ok_whole) ok_whole = whole.Finish();

  // Pieces of 1 to 16 bytes, their sizes from the mode byte.
  THttpReplyParser pieces(kMaxBody);
  bool ok_pieces = true;
  uint32_t state = mode | 0x100u;
  for (size_t pos = 0; pos < rest.size() && ok_pieces;) {
    state = state * 1103515245u + 12345u;
    const size_t n = 1 + ((state >> 16) & 15);
    ok_pieces = pieces.Feed(rest.substr(pos, n));
    pos += n;
  }
  if (ok_pieces) ok_pieces = pieces.Finish();

  if (ok_whole != ok_pieces) __builtin_trap();
  if (ok_whole) {
    if (whole.StatusCode != pieces.StatusCode || whole.Body != pieces.Body || whole.Headers != pieces.Headers)
      __builtin_trap();
    if (whole.Body.size() > kMaxBody) __builtin_trap();
    ReadSearchReply(whole.Body);
  } else if (whole.Error() != pieces.Error()) {
    __builtin_trap();
  }
  return 0;
}
