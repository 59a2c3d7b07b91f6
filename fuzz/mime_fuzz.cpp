// The mail message reader and HTML to text see whatever a message file
// holds: any bytes must parse without a fault, nested parts and forwarded
// messages must open, and the HTML passes must keep the text's length. A
// message read lazily from its bytes, its lines given out in pieces of a few
// bytes, must give the leaves a whole read gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "DataSources/QXEMail/mime/HtmlText.h"
#include "DataSources/QXEMail/mime/MimeLines.h"
#include "DataSources/QXEMail/mime/MimeMess.h"

using namespace mime;

namespace {

// Lines given out in pieces of one to seven bytes: every decoder must carry
// what a piece leaves open into the next.
class TTinyPieces final : public TMimeLines {
 public:
  explicit TTinyPieces(const TMimeLines& lines) : lines_(lines) {}
  size_t size() const override { return lines_.size(); }
  std::string_view operator[](size_t i) const override { return lines_[i]; }
  bool ForEach(size_t first, size_t count, const TLinePieceFn& fn) const override {
    size_t k = 0;
    return lines_.ForEach(first, count, [&](std::string_view piece, bool end) {
      if (piece.empty()) return fn(piece, end);
      while (!piece.empty()) {
        const size_t n = std::min<size_t>(piece.size(), 1 + k++ % 7);
        const bool last = n == piece.size();
        if (!fn(piece.substr(0, n), end && last)) return false;
        piece.remove_prefix(n);
      }
      return true;
    });
  }

 private:
  const TMimeLines& lines_;
};

// The leaves of a lazy read (without limits) against those of the whole one.
void CompareLazy(const std::string& text, const TMimeMess& whole) {
  const auto bytes = TByteLines::Borrow(text);
  const TTinyPieces tiny(*bytes);
  TMimeRead read;
  read.Limits.Parts = SIZE_MAX;
  read.Limits.NestedBytes = UINT64_MAX;
  TMimeMess lazy;
  lazy.DecodeMessage(tiny, &read);
  const TMimeTree a(whole), b(lazy, &read);
  if (a.Leaves.size() != b.Leaves.size() || !read.Cut.empty()) __builtin_trap();
  for (size_t k = 0; k < a.Leaves.size(); ++k) {
    const TMimePart& p = *a.Leaves[k].Part;
    const TMimePart& q = *b.Leaves[k].Part;
    std::string content;
    TStringSink sink(content);
    if (!q.DecodeTo(sink)) __builtin_trap();
    if (content != p.DecodedLines || p.FileName != q.FileName || p.Primary != q.Primary ||
        p.Secondary != q.Secondary || a.Leaves[k].LaterAlternative != b.Leaves[k].LaterAlternative)
      __builtin_trap();
  }
}

// Every leaf of the part tree (nested multiparts and forwarded messages
// opened, as the mail sources open them).
void Walk(const TMimeMess& m) {
  TMimeTree tree(m);
  for (const TMimeLeaf& leaf : tree.Leaves) {
    const TMimePart* p = leaf.Part;
    if (!leaf.Owner) __builtin_trap();
    if (p->PrimaryCode == MP_TEXT) {
      const bool html = p->Secondary == "HTML";
      MailBodyToText(p->DecodedLines, html);
      if (html) {
        QXHtmlConverter c(p->DecodedLines);
        c.Convert();
        if (c.HtmlText.size() != p->DecodedLines.size()) __builtin_trap();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  TMimeMess m;
  SplitMessageLines(text, m.Lines);
  m.DecodeMessage();
  if (m.PartList.empty()) __builtin_trap();
  Walk(m);
  // The reader looks at no more than kMaxLineView of a line; shorter
  // messages read alike either way.
  if (size < kMaxLineView) CompareLazy(text, m);

  InlineDecode(text, CP1251);
  std::string value;
  ExtendedParameter(text, "filename", CP1251, value);
  if (HtmlToText(text).size() != size) __builtin_trap();
  CollapseWhiteSpace(text);
  QXHtmlConverter c(text);
  c.Convert();
  return 0;
}
