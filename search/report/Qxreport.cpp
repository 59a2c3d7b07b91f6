#include "search/report/Qxreport.h"

#include <algorithm>

#include "core/Qxapp.h"
#include "core/Qxdatabase.h"
#include "core/Qxdataset.h"
#include "core/Qxsubject.h"
#include "core/Qxtemplate.h"
#include "core/Qxzonestatus.h"
#include "core/Recs.h"
#include "platform/cp1251.h"
#include "platform/desktop.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/percent.h"
#include "search/Qxdatamodule.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxresults.h"
#include "search/Qxsearchsteps.h"
#include "search/Qxtextproc.h"
#include "search/Qxtexts.h"

const QXReportLabel kReportLabels[22] = {
    {"ContentCharset", "ContentCharset"},
    {"Caption", "REPORT_Caption"},
    {"Print", "REPORT_Print"},
    {"Generated", "REPORT_Generated"},
    {"ProgramName", "ABOUT_Fname"},
    {"ProgramVersion", "ABOUT_Fver"},
    {"By", "REPORT_By"},
    {"SearchQuery", "REPORT_SearchQuery"},
    {"SearchZone", "REPORT_SearchZone"},
    {"SearchDateTime", "REPORT_SearchDateTime"},
    {"SortedBy", "REPORT_SortedBy"},
    {"Relevancy", "REPORT_Relevancy"},
    {"DefaultSorting", "REPORT_DefaultSorting"},
    {"Found", "REPORT_Found"},
    {"Documents", "REPORT_Documents"},
    {"Copyright", "REPORT_Copyright"},
    {"Summary", "REPORT_Summary"},
    {"DocumentName", "REPORT_DocumentName"},
    {"DocumentFolder", "REPORT_DocumentFolder"},
    {"LastChanges", "REPORT_LastChanges"},
    {"Size", "REPORT_Size"},
    {"Bytes", "REPORT_Bytes"},
};

namespace {

struct EnglishText {
  const char* key;
  const char* text;
};
// The same texts as Language/English.lng (a test compares them); the keys of
// other windows that the report reads are among them.
const EnglishText kEnglish[] = {
    {"ContentCharset", "UTF-8"},
    {"REPORT_Caption", "Fernwhistle search report"},
    {"REPORT_Print", "To print this report, use the print command of the program that shows it."},
    {"REPORT_Generated", "This report was made"},
    {"REPORT_By", "by"},
    {"REPORT_SearchQuery", "Query"},
    {"REPORT_SearchZone", "Search zone"},
    {"REPORT_SearchDateTime", "Searched on"},
    {"REPORT_SortedBy", "Sorted by"},
    {"REPORT_Relevancy", "Relevance"},
    {"REPORT_DefaultSorting", "The documents are listed in the order the search found them."},
    {"REPORT_OrderRelevance", "The documents are listed by relevance, the best first."},
    {"REPORT_OrderRelevanceReversed", "The documents are listed by relevance, the weakest first."},
    {"REPORT_OrderAscending", "The documents are listed by %s, in ascending order."},
    {"REPORT_OrderDescending", "The documents are listed by %s, in descending order."},
    {"REPORT_Found", "Found"},
    {"REPORT_Documents", "documents"},
    {"REPORT_Copyright", "Copyright \xA9 the Fernwhistle authors"},
    {"REPORT_Summary", "Summary"},
    {"REPORT_DocumentName", "Name"},
    {"REPORT_DocumentFolder", "Folder"},
    {"REPORT_LastChanges", "Last changed"},
    {"REPORT_Size", "Size"},
    {"REPORT_Bytes", "bytes"},
    {"MSG_SERCH_RESULT_TRUNCATED", "The result list was cut to the most results shown (Options)."},
    {"FActionProcess_GenerateReport", "Making the search report..."},
    {"FActionProcess_DocsPrepared", "documents prepared"},
    {"FActionProcess_SaveReport", "Saving the search report..."},
    {"FActionProcess_SaveReportToFile", "Saving the report to"},
    {"ABOUT_Fname", "Fernwhistle"},
    {"ABOUT_Fver", "Version 4.0"},
    {"SORT_Relevancy", "Relevance"},
    {"OPTIONS_rbAZ", "A to Z (best first)"},
    {"OPTIONS_rbZA", "Z to A"},
    {"BROWS_Fdocs", "document(s)"},
};

std::string Text(const QXReportContext& c, const std::string& key) {
  return c.Texts ? c.Texts(key) : ReportEnglishText(key);
}

// The character set every report file is written in (the engine's texts
// are Windows-1251 until the file is written).
constexpr const char* kReportCharset = "UTF-8";

// What a report's field cannot carry: a control character (a line break in
// an encoded subject would start a record of its own in the text and CSV
// forms; XML 1.0 has none but tab and line breaks, not even in CDATA)
// becomes a blank, and 0x98, which Windows-1251 does not have, a "?".
std::string Clean(std::string v) {
  for (char& ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) ch = ' ';
    else if (c == 0x98) ch = '?';
  }
  return v;
}

// A report's text as its file holds it: UTF-8, a CSV table with the byte
// order mark spreadsheets look for.
std::string FileBytes(const std::string& cp1251, bool mark) {
  return (mark ? std::string("\xEF\xBB\xBF") : std::string()) + plat::Cp1251ToUtf8(cp1251);
}

QXXmlNode* AddValue(QXXmlNode& parent, const std::string& name, const std::string& value) {
  return parent.AddChild(name, Clean(value));
}

// A path (OS bytes) as the report shows it, in Windows-1251.
std::string ShownPath(const std::string& path) {
  return plat::IsValidUtf8(path) ? plat::Utf8ToCp1251(path) : path;
}

QXSubjectArea* ZoneSubjectArea(QXDataModule& dm, const std::string& zone) {
  QXDataBase* z = dm.Zones ? dm.Zones->Find(zone) : nullptr;
  return z && dm.SubjectAreas ? dm.SubjectAreas->Find(z->SubjectAreaName) : nullptr;
}

// The progress of a template expansion: the bar follows the document
// numbers the template writes.
class TReportProgress : public TDWPProgress {
 public:
  explicit TReportProgress(QXReportProgress* box) : box_(box) {}
  void Progress(int value) override {
    if (box_) box_->SetPosition(value);
  }

 private:
  QXReportProgress* box_;
};

// Closes the progress box and clears the busy flag however the work ends.
class ReportScope {
 public:
  ReportScope(const QXReportContext& c, bool busy) : c_(c), busy_(busy) {
    if (busy_ && c_.SetBusy) c_.SetBusy(true);
  }
  ~ReportScope() {
    if (started_ && c_.Progress) c_.Progress->Finish();
    if (busy_ && c_.SetBusy) c_.SetBusy(false);
  }
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;
  void Start(const std::string& caption) {
    started_ = true;
    if (c_.Progress) c_.Progress->Start(caption);
  }

 private:
  const QXReportContext& c_;
  bool busy_;
  bool started_ = false;
};

}  // namespace

std::string ReportOrderText(const QXReportContext& c, const QXSubjectArea* area, const QXQueryProxy& proxy) {
  const std::string relevance = Text(c, "SORT_Relevancy");
  if (!proxy.SortField.empty() && proxy.SortField == relevance)
    return Text(c, proxy.SortFlag ? "REPORT_OrderRelevanceReversed" : "REPORT_OrderRelevance");
  const std::string title = SortFieldTitle(area, relevance, proxy.SortField);
  // A field the zone does not know (or none) sorted nothing.
  if (proxy.SortField.empty() || title == "NOTHING") return Text(c, "REPORT_DefaultSorting");
  return FormatText(Text(c, proxy.SortFlag ? "REPORT_OrderDescending" : "REPORT_OrderAscending"), {title});
}

std::string ReportEnglishText(const std::string& key) {
  for (const EnglishText& e : kEnglish)
    if (key == e.key) return e.text;
  return std::string();
}

std::string ReportFileLink(const std::string& path) {
  // Everything but the unreserved characters, "/" and the few others a
  // path may carry as they stand: "#", "?", "%", blanks and every byte of a
  // UTF-8 character are escaped.
  static const std::string unsafe = [] {
    std::string s = " \"#<>?[\\]^`{|}";
    for (int c = 0x80; c <= 0xFF; ++c) s.push_back(static_cast<char>(c));
    return s;
  }();
  std::string p = path;
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  return "file:///" + plat::PercentEscape(p, unsafe);
}

void FillReportDocument(const QXReportContext& c, QXXmlNode& doc, int num, const QXResultView& view,
                        QXQueryProxy& proxy) {
  AddValue(doc, "Num", std::to_string(num));
  AddValue(doc, "FileName", view.Name);
  AddValue(doc, "FileFolder", view.Folder);
  AddValue(doc, "FulFileName", ShownPath(view.FullPath));
  QXDateTime when = 0;
  TextToDateTime(view.Field("DATE") + " " + view.Field("TIME"), when);
  AddValue(doc, "FileDate", DateTimeText(when));
  AddValue(doc, "FileSize", view.Field("SIZE"));

  // The title, and the text around the first hit (or from the start when
  // there is none) with every hit in it marked: a second finder looks for
  // them in the excerpt alone, so a long text is not read to its end.
  AddValue(doc, "Header", ReplaceAll(view.Title, "|", " "));
  QXTextProcessor text(view.Area, &proxy);
  text.SetText(view.Text, "TXT,EX,", view.TextStarts);
  text.FindNextHits();
  if (text.Count() == 0) text.AddHit(new QXTextBlock(std::string(), 0, 0));
  QXTextProcessor marks(view.Area, &proxy);
  marks.SetText(Clean(ReplaceAll(text.GetExcerpt(0, c.TextStrings), "|", " ")), "TXT,EX,");
  do {
    marks.FindAllHits();
  } while (marks.More && !marks.Done);
  QXXmlNode* extract = doc.AddChild("TextExtract");
  marks.AppendMarkedText(*extract, c.SelStart, c.SelStop);

  if (plat::desktop::IsOpenableUrl(view.LinkTarget)) AddValue(doc, "FileLink", view.LinkTarget);
  else if (!view.LinkTarget.empty()) AddValue(doc, "FileLink", ReportFileLink(view.LinkTarget));
  AddValue(doc, "Relevancy", std::to_string(view.RelevancePercent));
}

std::unique_ptr<QXXmlNode> BuildSearchReport(const QXReportContext& c, QXQueryProxy& proxy, int* status) {
  if (status) *status = QR_OK;
  ReportScope scope(c, true);
  QXDataModule* dm = c.DataModule;
  auto root = std::make_unique<QXXmlNode>("QXSearchReport");
  // The files are UTF-8 (SaveSearchReport), whatever a language file says.
  root->PIs.push_back(std::string("xml=version=\"1.0\" encoding=\"") + kReportCharset + "\"");
  QXSubjectArea* zone_area = dm ? ZoneSubjectArea(*dm, proxy.ZoneName) : nullptr;
  QXXmlNode* texts = root->AddChild("Texts");
  for (const QXReportLabel& l : kReportLabels) {
    const std::string_view key = l.Key;
    AddValue(*texts, l.Element,
             key == "ContentCharset"          ? std::string(kReportCharset)
             : key == "REPORT_DefaultSorting" ? ReportOrderText(c, zone_area, proxy)
                                              : Text(c, l.Key));
  }

  const int n = proxy.Results.Count();
  QXXmlNode* desc = root->AddChild("SearchDescription");
  AddValue(*desc, "Zone", proxy.ZoneName);
  AddValue(*desc, "Query", proxy.Title);
  AddValue(*desc, "DateTime", DateTimeText(NowDateTime()));
  AddValue(*desc, "Count", std::to_string(n));
  AddValue(*desc, "SortRec", SortFieldTitle(zone_area, Text(c, "SORT_Relevancy"), proxy.SortField));
  // A direction only for an order that was applied: results never sorted
  // stand in the order the search found them.
  if (!proxy.SortField.empty())
    AddValue(*desc, "SortDirection", Text(c, proxy.SortFlag ? "OPTIONS_rbZA" : "OPTIONS_rbAZ"));
  if (proxy.Truncated) AddValue(*desc, "ResultTruncated", Text(c, "MSG_SERCH_RESULT_TRUNCATED"));

  scope.Start(Text(c, "FActionProcess_GenerateReport"));
  const bool external = dm && !RanksResults(*dm, proxy.ZoneName);
  AddValue(*desc, "Statistics", SearchStatisticsText(proxy, external, Text(c, "BROWS_Fdocs")));
  QXXmlNode* docs = root->AddChild("Documents");
  if (!dm) return root;

  QXResultReader reader(*dm, proxy.ZoneName);
  // The bar moves with every document of a short list, with every tenth
  // of a long one.
  if (c.Progress) c.Progress->SetMaximum(n < 30 ? n : n / 10);
  const std::string prepared = Text(c, "FActionProcess_DocsPrepared");
  for (int i = 0; i < n; ++i) {
    const QXResultView view = reader.Read(proxy.Results.GetID(i), proxy.Results.GetWeight(i));
    // A row left blank would stand for a document the zone holds: the
    // report fails instead, as the search would have.
    if (!view.Loaded && IsZoneFailure(view.Status)) {
      if (status) *status = view.Status;
      return nullptr;
    }
    if (c.Progress && (n < 30 || (i + 1) % 10 == 0)) {
      c.Progress->SetText(std::to_string(i + 1) + " " + prepared);
      c.Progress->Step();
    }
    QXXmlNode* doc = docs->AddChild("Document");
    if (view.Loaded) FillReportDocument(c, *doc, i + 1, view, proxy);
  }
  return root;
}

bool SaveSearchReport(const QXReportContext& c, QXXmlNode& tree, const std::string& file, int count) {
  ReportScope scope(c, false);
  const std::string ext = plat::UpperCase(plat::path::Extension(file));
  scope.Start(Text(c, "FActionProcess_SaveReport"));
  if (c.Progress) {
    c.Progress->SetText(Text(c, "FActionProcess_SaveReportToFile") + " " + ShownPath(file));
    c.Progress->SetMaximum(2);
    c.Progress->PumpMessages();
  }
  if (ext == ".XML") {
    if (c.Progress) c.Progress->Step();
    const bool ok = plat::fileio::WriteFileAtomic(file, FileBytes(tree.ToText(), false)) == plat::fileio::IoStatus::Ok;
    if (c.Progress) c.Progress->Step();
    return ok;
  }
  std::string name;
  TDWPFormat format = TDWPFormat::Html;
  if (ext == ".HTML" || ext == ".HTM") {
    name = "report.html";
  } else if (ext == ".TXT") {
    name = "TXTreport.html";
    format = TDWPFormat::Txt;
  } else if (ext == ".CSV") {
    name = "CSVreport.html";
    format = TDWPFormat::Csv;
  } else {
    return false;
  }
  const std::string folder =
      c.TemplateFolder.empty() ? plat::path::Join(AppPath, "HtmlTemplates") : c.TemplateFolder;
  if (c.Progress) c.Progress->SetMaximum(count);
  TReportProgress progress(c.Progress);
  TDWP engine(&progress, format);
  std::string out;
  if (engine.Process(&tree, plat::path::Join(folder, name), out) != 0) return false;
  // As lines: every line, the last one too, ends with CR LF.
  return plat::fileio::WriteFileAtomic(file, FileBytes(CrLfLines(out), format == TDWPFormat::Csv)) ==
         plat::fileio::IoStatus::Ok;
}
