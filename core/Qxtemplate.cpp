/*
 * Expands report templates: Process finds the main template, writes the tree as res.xml into a
 * work folder and calls Expand. Expand copies text to Output up to each "<%", reads the tag's path
 * and directive, resolves the path from the root (DOC.), from the node (THIS.) or below the node,
 * and then writes a value or recurses into a block or another file. Nested blocks end at ")", and
 * Expand returns there with file.pos just past it. Skipped blocks are parsed with discard_ raised,
 * which silences PutChar and PutText.
 */
#include "core/Qxtemplate.h"

#include <climits>
#include <filesystem>
#include <system_error>

#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace {

// Each template read, the main one included, is refused above 16 << 20 bytes.
constexpr uint64_t kMaxTemplateBytes = 16u << 20;
constexpr int kEndOfBlock = 1;   // a nested block ended at ")"
constexpr int kEndOfStream = 2;  // the template ended
constexpr int kNoDirective = 10;

bool IsBlank(int c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; }

// A path runs over these characters only; ReadPath uses up the character that ends it, such as a
// blank or "(".
bool IsPathChar(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         (c >= '[' && c <= '`');  // [ \ ] ^ _ `
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string CsvField(std::string_view text) {
  // A cell a spreadsheet would take for a formula (=, +, -, @, or a tab or
  // CR in front of one) is kept as text: an apostrophe before it, inside the
  // quotes.
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  if (!formula && text.find_first_of(",;\"\r\n") == std::string_view::npos) return std::string(text);
  return std::string("\"") + (formula ? "'" : "") + ReplaceAll(text, "\"", "\"\"") + "\"";
}

TDWP::TDWP(TDWPProgress* progress, TDWPFormat format) : Progress(progress), Format(format) {}

TDWP::~TDWP() {
  // Only the private folder goes, never a WorkFolder the caller set; a folder that still holds
  // other files stays.
  if (own_work_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(plat::path::Join(own_work_, "res.xml"), ec);
  std::filesystem::remove(own_work_, ec);
}

int TDWP::Process(QXXmlNode* root, const std::string& path, std::string& result) {
  if (!root) return 4;
  Output.clear();
  Root = root;
  files_.clear();
  discard_ = 0;
  num_toggle_ = false;
  aborted_ = false;

  const std::string base = path.empty() ? std::string(".") : path;
  const std::string type = root->GetAttribute("Type");
  std::string main_path;
  // Without a Type, path names the main template and its folder holds the others; with one,
  // main.htm lies below path/Type/ or path/Type/View/, e.g. "T", "Card", "Short" gives
  // "T/Card/Short/main.htm".
  if (type.empty()) {
    main_path = base;
    const std::string dir = plat::path::Parent(base);
    TemplateFolder = dir.empty() ? std::string() : plat::path::WithTrailingSep(dir);
  } else {
    const std::string view = root->GetAttribute("View");
    TemplateFolder = plat::path::WithTrailingSep(plat::path::Join(base, type));
    if (!view.empty()) TemplateFolder = plat::path::WithTrailingSep(TemplateFolder + view);
    main_path = TemplateFolder + "main.htm";
  }

  std::string data;
  if (plat::fileio::ReadFile(main_path, data, kMaxTemplateBytes) != plat::fileio::IoStatus::Ok) {
    result = "<HTML><B>Template file not found ! </B></HTML>";
    return 4;
  }
  Stream main;
  main.data = std::make_shared<const std::string>(std::move(data));

  // The tree goes beside the report's work, never into the template folder,
  // which is shared by every user of the installation.
  if (WorkFolder.empty() && own_work_.empty()) own_work_ = plat::fileio::CreateTempDir("report-");
  if (WorkFolder.empty()) WorkFolder = own_work_;
  if (!WorkFolder.empty()) root->SaveToFile(plat::path::Join(WorkFolder, "res.xml"));

  Expand(main, std::string(), root, false, 0);
  result = Output;
  // A stopped expansion still hands back the text written so far, with 4.
  return aborted_ ? 4 : 0;
}

bool TDWP::Open(const std::string& name, Stream& file) {
  if (name.empty()) return false;
  const std::string full = TemplateFolder + name;
  // files_ is cleared by each Process, so each file is read at most once per report; a failed read
  // is kept as null and not retried.
  auto it = files_.find(full);
  if (it == files_.end()) {
    std::string data;
    std::shared_ptr<const std::string> loaded;
    if (plat::fileio::ReadFile(full, data, kMaxTemplateBytes) == plat::fileio::IoStatus::Ok)
      loaded = std::make_shared<const std::string>(std::move(data));
    it = files_.emplace(full, loaded).first;
  }
  if (!it->second) return false;
  file.data = it->second;
  file.pos = 0;
  return true;
}

int TDWP::Expand(Stream& file, const std::string& name, QXXmlNode* node, bool nested, int depth) {
  (void)name;
  // aborted_ ends the loop of every Expand up the stack and the child loops of EXTEMPLATE and
  // INSTEMPLATE.
  if (depth > kMaxNesting) {
    aborted_ = true;
    return kEndOfStream;
  }
  while (!aborted_) {
    // In a nested block a ")" in the literal text ends the block.
    const int c = CopyToTag(file, nested);
    if (c == 0) return kEndOfStream;
    if (c == ')') return kEndOfBlock;
    std::string path = plat::UpperCase(TrimText(ReadPath(file)));
    if (!path.empty()) {
      // e.g. "ITEMS.EXHTML" leaves "ITEMS": the character before the directive goes with it.
      const int d = FindDirective(path);
      const std::string whole = path;
      QXXmlNode* target = nullptr;
      bool num = false;
      // Inside a skipped block there is no current node: every path is
      // missing, and nested blocks are skipped too.
      if (node) {
        std::string rest = whole;
        const std::string first = CutToken(rest, ".");
        if (first == "DOC") {
          target = Root->FindPath(rest);
          num = rest == "NUM";
        } else if (first == "THIS") {
          target = node->FindPath(rest);
          num = rest == "NUM";
        } else {
          target = node->FindPath(whole);
          num = whole == "NUM";
        }
      }
      switch (d) {
        case 0:  // EXHTML
          // The block after "(" is expanded once with target as its current node; without a target
          // it is skipped.
          if (target)
            Expand(file, whole, target, true, depth + 1);
          else
            SkipBlock(file, depth);
          break;
        case 1: {  // EXTEMPLATE
          // Read even without a target, so the stream moves past the name and its ")".
          const std::string file_name = ReadQuoted(file);
          if (!target) break;
          for (QXXmlNode* child : target->Children) {
            Stream sub;
            if (aborted_) break;
            // The file is expanded whole for each child, not as a nested block, so a ")" in it is
            // plain text.
            if (Open(file_name, sub)) Expand(sub, child->Name, child, false, depth + 1);
          }
          break;
        }
        case 2:  // INSTEMPLATE
          if (target && target->Children.Count() > 0) {
            const size_t start = file.pos;
            for (QXXmlNode* child : target->Children) {
              if (aborted_) break;
              // After the last child file.pos stands past the block's ")", where the caller goes
              // on; with no children the block is skipped to the same place.
              file.pos = start;
              Expand(file, child->Name, child, true, depth + 1);
            }
          } else {
            SkipBlock(file, depth);
          }
          break;
        case 3: {  // INSHTML
          const std::string file_name = ReadQuoted(file);
          Stream sub;
          if (target && Open(file_name, sub)) Expand(sub, whole, target, false, depth + 1);
          break;
        }
        default:
          if (!target) break;
          if (whole.find("PARAM[") != std::string::npos) {
            // e.g. a path holding PARAM[ID] writes attribute ID of the node it resolves to; the
            // name is upper-case like the path.
            const std::string attr = UnquoteText(ExtractBracketed(whole, '[', ']'));
            PutValue(attr.empty() ? std::string() : target->GetAttribute(attr), nullptr);
          } else {
            const std::string value = target->GetValue();
            if (Progress && num) {
              // NUM stands twice per entry in the report templates.
              num_toggle_ = !num_toggle_;
              int64_t v;
              if (!num_toggle_ && TryParseInt(value, v) && v >= INT_MIN && v <= INT_MAX)
                Progress->Progress(static_cast<int>(v));
            }
            PutValue(value, &target->MarkupSpans());
          }
      }
    }
    // Text between the directive's end and "%>" is copied out, then the marker is passed.
    CopyToTagEnd(file);
  }
  return kEndOfStream;
}

void TDWP::SkipBlock(Stream& file, int depth) {
  // The block is parsed to find its ")", but nothing is written, and with no node every path
  // inside is missing.
  ++discard_;
  Expand(file, std::string(), nullptr, true, depth + 1);
  --discard_;
}

void TDWP::PutValue(const std::string& value, const std::vector<QXXmlSpan>* markup) {
  switch (Format) {
    case TDWPFormat::Txt:
      PutText(WithoutMarkup(value, markup));
      return;
    case TDWPFormat::Csv:
      PutText(CsvField(WithoutMarkup(value, markup)));
      return;
    case TDWPFormat::Html:
      break;
  }
  // Only the markup the program put into the value passes as it stands.
  size_t pos = 0;
  if (markup) {
    for (const QXXmlSpan& s : *markup) {
      // Spans out of ascending order or outside value are passed over, their text escaped. e.g.
      // "x<B>y</B>" with spans {1,3} and {5,4} writes "<B>" and "</B>" as they stand and escapes x
      // and y.
      if (s.Pos < pos || s.Pos > value.size() || s.Len > value.size() - s.Pos) continue;
      PutText(HtmlEscape(std::string_view(value).substr(pos, s.Pos - pos)));
      PutText(std::string_view(value).substr(s.Pos, s.Len));
      pos = s.Pos + s.Len;
    }
  }
  PutText(HtmlEscape(std::string_view(value).substr(pos)));
}

std::string TDWP::WithoutMarkup(const std::string& value, const std::vector<QXXmlSpan>* markup) {
  // The program's markup (the hit marks) is for HTML only: plain text and
  // CSV carry the words alone.
  if (!markup || markup->empty()) return value;
  std::string out;
  size_t pos = 0;
  for (const QXXmlSpan& s : *markup) {
    if (s.Pos < pos || s.Pos > value.size() || s.Len > value.size() - s.Pos) continue;
    out.append(value, pos, s.Pos - pos);
    pos = s.Pos + s.Len;
  }
  out.append(value, pos, std::string::npos);
  return out;
}

int TDWP::CopyToTag(Stream& file, bool nested) { return CopyUntil(file, "<%", nested); }

void TDWP::CopyToTagEnd(Stream& file) { CopyUntil(file, "%>", false); }

int TDWP::CopyUntil(Stream& file, const char* marker, bool stopAtParen) {
  for (;;) {
    const int c = file.Get();
    // 0 at the end, ")" when asked, 1 past the two-character marker; every other character, a lone
    // first marker character included, is copied out.
    if (c < 0) return 0;
    if (stopAtParen && c == ')') return ')';
    if (c == static_cast<unsigned char>(marker[0]) && file.pos < file.data->size() &&
        (*file.data)[file.pos] == marker[1]) {
      ++file.pos;
      return 1;
    }
    PutChar(static_cast<char>(c));
  }
}

int TDWP::ReadSignificant(Stream& file) {
  for (;;) {
    const int c = file.Get();
    if (c < 0 || !IsBlank(c)) return c;
    PutChar(static_cast<char>(c));
  }
}

int TDWP::SkipBlanks(Stream& file) {
  for (;;) {
    const int c = file.Get();
    if (c < 0 || !IsBlank(c)) return c;
  }
}

void TDWP::PutChar(char c) {
  if (discard_ == 0) Output.push_back(c);
}

void TDWP::PutText(std::string_view text) {
  if (discard_ == 0) Output.append(text);
}

std::string TDWP::ReadPath(Stream& file) {
  std::string path;
  int c = SkipBlanks(file);
  // The first non-blank character starts the path whatever it is; at most 254 characters are kept.
  if (c < 0) return path;
  path.push_back(static_cast<char>(c));
  while ((c = file.Get()) >= 0 && IsPathChar(c) && path.size() < 254) path.push_back(static_cast<char>(c));
  return path;
}

std::string TDWP::ReadQuoted(Stream& file) {
  int c;
  while ((c = ReadSignificant(file)) >= 0 && c != '"') {
  }
  if (c < 0) return std::string();
  std::string name;
  bool too_long = false;
  while ((c = ReadSignificant(file)) >= 0 && c != '"') {
    // A name over 255 characters is read to its closing quote but given back empty, so Open
    // refuses it.
    if (name.size() < 255)
      name.push_back(static_cast<char>(c));
    else
      too_long = true;
  }
  if (c >= 0) ReadSignificant(file);  // the ")" that closes the directive
  // A cut name could open another file than the one meant.
  return too_long ? std::string() : name;
}

int TDWP::FindDirective(std::string& path) {
  static const char* const kDirectives[] = {"EXHTML", "EXTEMPLATE", "INSTEMPLATE", "INSHTML"};
  for (int i = 0; i < 4; ++i) {
    // Tried in this order and found anywhere in the path: the first one found wins.
    const size_t k = path.find(kDirectives[i]);
    if (k == std::string::npos) continue;
    path.resize(k > 0 ? k - 1 : 0);
    return i;
  }
  return kNoDirective;
}
