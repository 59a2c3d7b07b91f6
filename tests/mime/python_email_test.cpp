// Messages written by Python's email package (tests/fixtures/mime/, made by
// make_fixtures.py) read as Python reads them: the same subject, number of
// parts, part types and attachment names, and the same first plain-text
// body. Where the reader differs by design, the test expects the difference:
//  - PartList holds one level: a nested multipart part is one entry; its
//    parts are taken out of its content (ExtractParts), as the mail
//    converters take out an alternative, to compare with Python's leaves.
//  - an attached message (message/rfc822) is one leaf and gets no name;
//  - a text part is named by the "name" parameter of its Content-Type first,
//    then by the file name of its Content-Disposition;
//  - a body ends with the line break before its delimiter.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "charset/MimeChar.h"
#include "DataSources/QXEMail/mime/MimeMess.h"
#include "tests/support/TestEnv.h"

using namespace mime;

namespace {

// Just enough JSON for expected.json: objects, arrays, strings, numbers,
// null.
struct Json {
  std::variant<std::nullptr_t, double, std::string, std::vector<Json>, std::map<std::string, Json>> v;
  const Json& operator[](const std::string& key) const { return std::get<4>(v).at(key); }
  const std::vector<Json>& Array() const { return std::get<3>(v); }
  const std::string& Str() const { return std::get<2>(v); }
  bool IsNull() const { return v.index() == 0; }
  int Int() const { return static_cast<int>(std::get<1>(v)); }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}
  Json Value() {
    Skip();
    const char c = s_.at(p_);
    if (c == '{') {
      std::map<std::string, Json> m;
      ++p_;
      while (Skip(), s_.at(p_) != '}') {
        std::string key = String();
        Skip();
        Expect(':');
        m[key] = Value();
        Skip();
        if (s_.at(p_) == ',') ++p_;
      }
      ++p_;
      return Json{std::move(m)};
    }
    if (c == '[') {
      std::vector<Json> a;
      ++p_;
      while (Skip(), s_.at(p_) != ']') {
        a.push_back(Value());
        Skip();
        if (s_.at(p_) == ',') ++p_;
      }
      ++p_;
      return Json{std::move(a)};
    }
    if (c == '"') return Json{String()};
    if (s_.compare(p_, 4, "null") == 0) {
      p_ += 4;
      return Json{nullptr};
    }
    size_t used = 0;
    const double d = std::stod(s_.substr(p_, 32), &used);
    p_ += used;
    return Json{d};
  }

 private:
  void Skip() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
  }
  void Expect(char c) {
    if (s_.at(p_++) != c) throw std::runtime_error("bad JSON");
  }
  std::string String() {
    Expect('"');
    std::string out;
    while (s_.at(p_) != '"') {
      char c = s_[p_++];
      if (c == '\\') {
        c = s_.at(p_++);
        switch (c) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case 'u': {
            const unsigned cp = std::stoul(s_.substr(p_, 4), nullptr, 16);
            p_ += 4;
            if (cp >= 0x800) {
              out += static_cast<char>(0xE0 | (cp >> 12));
              out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
              out += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp >= 0x80) {
              out += static_cast<char>(0xC0 | (cp >> 6));
              out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
              out += static_cast<char>(cp);
            }
            break;
          }
          default: out += c;
        }
      } else {
        out += c;
      }
    }
    ++p_;
    return out;
  }
  const std::string& s_;
  size_t p_ = 0;
};

std::string Cp1251(const std::string& utf8) { return CharsetConversion(utf8, UTF_8, CP1251); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

std::string LfWithoutTrailingBreaks(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Leaf parts in order, nested multipart parts opened.
void Leaves(const TMimeParts& parts, std::vector<const TMimePart*>& out, TMimeParts& keep, int depth = 0) {
  for (const auto& p : parts) {
    if (p->PrimaryCode != MP_MULTIPART || depth > 8) {
      out.push_back(p.get());
      continue;
    }
    QXStrings lines;
    SplitMessageLines(p->DecodedLines, lines);
    TMimeParts sub;
    ExtractParts(lines, p->Boundary, sub);
    Leaves(sub, out, keep, depth + 1);
    for (auto& s : sub) keep.push_back(std::move(s));
  }
}

TEST(PythonEmail, ReadsAsPythonDoes) {
  const std::string json = fwtest::TestEnv::ReadFile(fwtest::Fixture("mime/expected.json"));
  ASSERT_FALSE(json.empty());
  const Json expected = JsonReader(json).Value();
  const auto& files = std::get<4>(expected.v);
  ASSERT_GE(files.size(), 10u);
  for (const auto& [file, want] : files) {
    SCOPED_TRACE(file);
    TMimeMess m;
    SplitMessageLines(fwtest::TestEnv::ReadFile(fwtest::Fixture("mime/" + file)), m.Lines);
    ASSERT_FALSE(m.Lines.empty());
    m.DecodeMessage();

    EXPECT_EQ(m.Header.Subject, Cp1251(want["subject"].Str()));
    EXPECT_EQ(static_cast<int>(m.PartList.size()), want["parts"].Int());

    std::vector<const TMimePart*> leaves;
    TMimeParts keep;
    Leaves(m.PartList, leaves, keep);
    const auto& py = want["leaves"].Array();
    ASSERT_EQ(leaves.size(), py.size());
    for (size_t k = 0; k < py.size(); ++k) {
      const TMimePart& p = *leaves[k];
      const std::string type = py[k]["type"].Str();
      EXPECT_EQ(Lower(p.Primary + "/" + p.Secondary), type) << "leaf " << k;
      std::string name;
      if (type.starts_with("text/")) {
        if (!py[k]["ctname"].IsNull()) name = py[k]["ctname"].Str();
        else if (!py[k]["filename"].IsNull()) name = py[k]["filename"].Str();
      } else if (!type.starts_with("message/")) {
        if (!py[k]["filename"].IsNull()) name = py[k]["filename"].Str();
      }
      EXPECT_EQ(p.FileName, Cp1251(name)) << "leaf " << k;
    }

    if (!want["body"].IsNull()) {
      const TMimePart* body = nullptr;
      for (const TMimePart* p : leaves)
        if (!body && Lower(p->Primary + "/" + p->Secondary) == "text/plain") body = p;
      ASSERT_NE(body, nullptr);
      EXPECT_EQ(LfWithoutTrailingBreaks(body->DecodedLines), LfWithoutTrailingBreaks(Cp1251(want["body"].Str())));
    }
  }
}

}  // namespace
