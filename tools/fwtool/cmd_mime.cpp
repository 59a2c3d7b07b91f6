// fwtool mime dump FILE: the decoded headers of a message file and its part
// tree (type, charset, transfer encoding, name, size), with the first line
// of each text part. Texts are printed in Windows-1251.
#include <cstdio>
#include <string>

#include "DataSources/QXEMail/mime/HtmlText.h"
#include "DataSources/QXEMail/mime/MimeMess.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "tools/fwtool/fwtool.h"

namespace {

using namespace mime;

// Message files larger than 512 MiB are not read.
constexpr uint64_t kMaxMessageBytes = 512ull << 20;
// Parts at depth 0 through 15 are listed; a multipart found at depth 15 gets a note instead of its
// children.
constexpr int kMaxDepth = 16;  // nested multipart levels shown
constexpr size_t kMaxFirstLine = 200;

void Print(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

bool IsHtml(const TMimePart& part) { return plat::EqualNoCase(part.Secondary, "HTML"); }

// Walks the decoded text line by line, splitting at every CR or LF, and strips leading spaces from
// each line. It returns the first line that still has text, cut to 200 characters, or an empty
// string when no line has any. Example: "\r\n   Hello\r\n" gives an empty line at 0, an empty line
// at 1, then "Hello".
std::string FirstLine(const TMimePart& part) {
  const std::string text = MailBodyToText(part.DecodedLines, IsHtml(part));
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find_first_of("\r\n", b);
    if (e == std::string::npos) e = text.size();
    size_t s = b;
    while (s < e && text[s] == ' ') ++s;
    if (s < e) return text.substr(s, std::min(e - s, kMaxFirstLine));
    b = e + 1;
  }
  return {};
}

// Parts are numbered from 1, with the parent's number as prefix, so the second part inside part 1
// prints as "1.2". Each depth level adds two spaces of indent.
void PrintParts(const TMimeParts& parts, const std::string& prefix, int depth) {
  for (size_t k = 0; k < parts.size(); ++k) {
    const TMimePart& p = *parts[k];
    const std::string number = prefix + std::to_string(k + 1);
    std::string line = std::string(2 * depth, ' ') + number + " " + p.Primary;
    if (!p.Secondary.empty()) line += "/" + p.Secondary;
    if (p.PrimaryCode == MP_TEXT) line += " charset=" + p.Charset;
    // A part without a transfer encoding is shown as 7BIT.
    line += " encoding=" + (p.Encoding.empty() ? std::string("7BIT") : p.Encoding);
    if (!p.Disposition.empty()) line += " disposition=" + p.Disposition;
    if (!p.FileName.empty()) line += " name=\"" + p.FileName + "\"";
    // The size is the byte length of the part's decoded content.
    line += " size=" + std::to_string(p.DecodedLines.size()) + "\n";
    Print(line);
    if (p.PrimaryCode == MP_TEXT) Print(std::string(2 * depth, ' ') + "  | " + FirstLine(p) + "\n");
    if (p.PrimaryCode == MP_MULTIPART) {
      if (depth + 1 >= kMaxDepth) {
        Print(std::string(2 * depth + 2, ' ') + "(nested deeper: not shown)\n");
        continue;
      }
      QXStrings lines;
      // A multipart's children are found again from its decoded body: the body is split into
      // lines, the parts are cut at its boundary, and the result is printed recursively.
      SplitMessageLines(p.DecodedLines, lines);
      TMimeParts inner;
      ExtractParts(lines, p.Boundary, inner);
      PrintParts(inner, number + ".", depth + 1);
    }
  }
}

int RunMime(const FwArgs& a) {
  if (a.size() != 2 || a[0] != "dump") return FwUsage("mime");
  std::string data;
  if (plat::fileio::ReadFile(a[1], data, kMaxMessageBytes) != plat::fileio::IoStatus::Ok) {
    std::fprintf(stderr, "fwtool: cannot read %s\n", a[1].c_str());
    return 1;
  }
  TMimeMess m;
  SplitMessageLines(data, m.Lines);
  data.clear();
  m.DecodeMessage();

  const TMessHeader& h = m.Header;
  Print("From: " + h.From + "\n");
  for (const auto& t : h.ToList) Print("To: " + t + "\n");
  for (const auto& c : h.CCList) Print("Cc: " + c + "\n");
  Print("Subject: " + h.Subject + "\n");
  if (!h.Organization.empty()) Print("Organization: " + h.Organization + "\n");
  // A Date of 0 means no date was decoded and prints as "none".
  if (h.Date != 0) {
    int y, mo, d, hh, mi, s, ms;
    DecodeDateTime(h.Date, y, mo, d, hh, mi, s, ms);
    std::printf("Date: %04d-%02d-%02d %02d:%02d:%02d\n", y, mo, d, hh, mi, s);
  } else {
    Print("Date: none\n");
  }
  if (!h.XMailer.empty()) Print("X-Mailer: " + h.XMailer + "\n");
  for (const auto& c : h.CustomHeaders) Print("Header: " + c + "\n");
  Print("Parts: " + std::to_string(m.PartList.size()) + "\n");
  PrintParts(m.PartList, "", 0);
  // The exit code is 1 when flushing stdout fails, so a failed write is reported.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

FWTOOL_COMMAND("mime", "mime dump FILE  (headers and part tree of a message file)", RunMime);

}  // namespace
