// fwtool rec: records in their value-line text form.
//   rec parse   form-B text on stdin -> one line per field: name, a tab, the
//               value with "\" shown as \\, CR as \r and LF as \n
//   rec write   the inverse: such lines on stdin -> form-B text
#include <cstdio>
#include <string>

#include "core/Qxtext.h"
#include "core/Recs.h"
#include "tools/fwtool/fwtool.h"

namespace {

void Put(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

std::string Show(const std::string& v) {
  std::string r;
  for (char c : v) {
    if (c == '\\') r += "\\\\";
    else if (c == '\r') r += "\\r";
    else if (c == '\n') r += "\\n";
    else r.push_back(c);
  }
  return r;
}

bool Unshow(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '\\': out.push_back('\\'); break;
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      default: return false;
    }
  }
  return true;
}

int Parse() {
  QXRecBlock b;
  b.ParseText(JoinTextLines(FwReadStdin()));
  for (const QXRecString* f : b) Put(f->Name + "\t" + Show(f->Value) + "\n");
  return 0;
}

int Write() {
  std::string in = FwReadStdin();
  QXRecBlock b;
  int line_no = 0;
  while (!in.empty()) {
    std::string line = CutToken(in, "\n");
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    std::string value;
    if (tab == std::string::npos || !Unshow(line.substr(tab + 1), value)) {
      std::fprintf(stderr, "fwtool rec write: line %d is not NAME<tab>VALUE\n", line_no);
      return 1;
    }
    const std::string name = line.substr(0, tab);
    // The value line form carries any value but only names it reads back.
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos || TrimToWordChars(name) != name) {
      std::fprintf(stderr, "fwtool rec write: line %d: the name cannot stand in a value line\n", line_no);
      return 1;
    }
    b.AddField(name, value);
  }
  Put(b.ToValueText());
  return 0;
}

int RunRec(const FwArgs& a) {
  if (a.size() == 1 && a[0] == "parse") return Parse();
  if (a.size() == 1 && a[0] == "write") return Write();
  return FwUsage("rec");
}

FWTOOL_COMMAND("rec", "rec parse | rec write   (form-B text <-> NAME<tab>VALUE lines; \\r \\n \\\\ in values)",
               RunRec);

}  // namespace
