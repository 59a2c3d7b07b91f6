// XML answers come from other programs over HTTP: any bytes must parse
// without a crash or a hang, and a tree the program builds must read back
// with the same values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Qxxml.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void ParseAnything(const std::string& data) {
  std::string text = data;
  QXXmlNode root("");
  root.Parse(text);
  root.GetPIAttribute("xml", "encoding");
  root.GetAttribute("Type");
  root.FindPath("A.PARAM[x].B");
  std::string again = root.ToText();
  QXXmlNode back("");
  back.Parse(again);
}

// Values separated by 0xFF bytes become leaves (every third one a child of
// the one before), written and read back.
void RoundTrip(const std::string& data) {
  QXXmlNode root("Root");
  root.PIs.push_back("xml=version=\"1.0\"");
  std::string rest = data;
  QXXmlNode* last = nullptr;
  int n = 0;
  for (;;) {
    const size_t k = rest.find('\xff');
    const std::string value = rest.substr(0, k);
    QXXmlNode* parent = (n % 3 == 2 && last) ? last : &root;
    QXXmlNode* node = parent->AddChild(n % 2 ? "Val" : "v", value);
    node->Attributes.push_back("n=\"" + std::to_string(n) + "\"");
    Check(node->GetValue() == value);
    last = node;
    ++n;
    if (k == std::string::npos) break;
    rest.erase(0, k + 1);
  }
  std::string text = root.ToText();
  QXXmlNode back("");
  back.Parse(text);
  Check(back.TagText == "Root" && back.Children.Count() == root.Children.Count());
  for (int i = 0; i < root.Children.Count(); ++i) {
    const QXXmlNode* a = root.Children.Items(i);
    const QXXmlNode* b = back.Children.Items(i);
    Check(a->TagText == b->TagText && a->Attributes == b->Attributes && a->Children.Count() == b->Children.Count());
    const std::string va = a->GetValue(), vb = b->GetValue();
    if (a->Title.starts_with("<![CDATA["))
      Check(va == vb);
    else if (va.find('\r') == std::string::npos && a->Children.Count() == 0)
      Check(TrimText(va) == TrimText(vb));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ParseAnything(text);
  RoundTrip(text);
  return 0;
}
