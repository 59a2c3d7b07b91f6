// QXXmlNode: the engine's small XML element tree. Reports are built in it and
// saved as XML; XML answers from other programs are parsed into it. A
// forgiving text processor, not a validating parser: values stay text (no
// entity is translated), and values that XML could not carry as they stand
// are written as CDATA sections.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/Qxobject.h"
#include "core/Qxtext.h"

class QXXmlNode;
using QXXmlNodesAdapter = QXClassAdapter<QXXmlNode>;

// A stretch of a node's value (byte offset and length in GetValue()) that is
// markup the program wrote itself, such as the hit markup of an excerpt.
// Reports write it as it stands and escape everything else. It lives only in
// memory: it is never written to or read from XML text.
struct QXXmlSpan {
  size_t Pos = 0;
  size_t Len = 0;
};

class QXXmlNode : public QXObject {
 public:
  // Elements nested deeper than this below the node that parses are dropped.
  static constexpr int kMaxParseDepth = 256;

  explicit QXXmlNode(const std::string& name);
  QXXmlNode(const std::string& name, const std::string& value);
  ~QXXmlNode() override = default;
  QXXmlNode(const QXXmlNode&) = delete;
  QXXmlNode& operator=(const QXXmlNode&) = delete;

  void Init(const std::string& name, const std::string& value);

  QXXmlNode* AddChild(const std::string& name);
  QXXmlNode* AddChild(const std::string& name, const std::string& value);

  // Stores value so that GetValue() gives it back byte for byte: values
  // holding "&", "<" or "]]>" are stored (and written) as CDATA sections.
  // Forgets the markup spans. Returns GetValue().
  std::string SetValue(const std::string& value);
  std::string GetValue() const;

  // Builds a value from plain text and program-made markup, in order.
  void AppendText(std::string_view text);
  void AppendMarkup(std::string_view markup);
  const std::vector<QXXmlSpan>& MarkupSpans() const { return markup_; }

  // Dot-separated path of child names (parts holding "PARAM[" are skipped);
  // the empty path is the node itself.
  QXXmlNode* FindPath(const std::string& path);
  std::string GetPathValue(const std::string& path);
  // Attribute value without its quotes; names compare without regard to case.
  std::string GetAttribute(const std::string& name) const;
  // Attribute of a processing instruction, in its double quotes.
  std::string GetPIAttribute(const std::string& instruction, const std::string& name) const;
  // Appends the name="value" pairs of text to list as lines name="value".
  static void ParseAttributes(std::string text, QXStrings& list);

  std::string Indent() const;
  std::string ToText() const;
  // Writes ToText() to the file; answers false when it could not be written.
  bool SaveToFile(const std::string& path) const;

  // Fills this node (and new children) from the first element of text; text
  // becomes what follows that element, which is also returned.
  std::string Parse(std::string& text);
  // Moves every processing instruction of text into PIs.
  void ParsePIs(std::string& text);
  // Removes every comment ("<!--" to "-->", or to the end of text).
  static void StripComments(std::string& text);

  // Name (upper case) and Title (the stored value) are the base's fields.
  QXStrings PIs;  // lines name=rest of the instruction
  int Level = 0;
  QXXmlNode* Parent = nullptr;
  QXXmlNodesAdapter Children;
  QXStrings Attributes;  // lines name="value"
  std::string TagText;   // the tag name as written

 private:
  struct ParseState;
  size_t ParseElement(std::string_view text, int depth, ParseState& st);
  void StoreValue(const std::string& value);
  void AppendToText(std::string& out) const;

  std::vector<QXXmlSpan> markup_;
};
