// The mail message reader and HTML to text see whatever a message file
// holds: any bytes must parse without a fault, nested parts and forwarded
// messages must open, and the HTML passes must keep the text's length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DataSources/QXEMail/mime/HtmlText.h"
#include "DataSources/QXEMail/mime/MimeMess.h"

using namespace mime;

namespace {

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

  InlineDecode(text, CP1251);
  std::string value;
  ExtendedParameter(text, "filename", CP1251, value);
  if (HtmlToText(text).size() != size) __builtin_trap();
  CollapseWhiteSpace(text);
  QXHtmlConverter c(text);
  c.Convert();
  return 0;
}
