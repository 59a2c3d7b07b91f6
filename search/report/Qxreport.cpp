#include "search/report/Qxreport.h"

#include <algorithm>

#include "core/Qxapp.h"
#include "core/Qxchain.h"
#include "core/Qxdatabase.h"
#include "core/Qxdataset.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "core/Qxtemplate.h"
#include "core/Recs.h"
#include "platform/cp1251.h"
#include "platform/desktop.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/percent.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "search/Qxholders.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxtextproc.h"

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
    {"REPORT_DefaultSorting", "A sort order of NOTHING lists the documents in the order the search found them."},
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

std::string FieldValue(const QXRecBlock& record, const std::string& name) {
  const QXRecString* f = record.Find(name);
  return f ? f->Value : std::string();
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

// The folder a document shows, as the result frame shows it: what its
// delivering source names it by (ViewFolder: an attachment of a mail-store
// message shows the message), the message file a part lies in, the folder
// of a file (a message file's too), else the stored FOLDER.
std::string ShownFolder(const QXReportContext& c, const QXRecBlock& record, const std::string& chain) {
  QXDataModule* dm = c.DataModule;
  std::string rest = chain, source, path;
  if (dm && TheKernel && dm->DataSources && CutChainHop(rest, source, path) &&
      dm->DataSources->GetSourceKind(source) != kSourceConverter) {
    const QXConnectionHolder kc(*TheKernel, TheKernel->Connect("Kernel"));
    const QXSetHolder set(*dm, kc ? dm->KernelCommand(kKindExtraInfo, kc.get(), "ViewFolder", source, chain).Set : nullptr);
    if (const std::string v = set ? set->FieldText("ViewFolder") : std::string(); !v.empty()) return v;
  }
  if (const std::string folder = ChainShownFolder(chain); !folder.empty()) return ShownPath(folder);
  return FieldValue(record, "FOLDER");
}

class ZoneConnection {
 public:
  explicit ZoneConnection(const std::string& zone) : handle_(TheKernel ? TheKernel->Connect(zone) : 0) {}
  ~ZoneConnection() {
    if (handle_ && TheKernel) TheKernel->Disconnect(handle_);
  }
  ZoneConnection(const ZoneConnection&) = delete;
  ZoneConnection& operator=(const ZoneConnection&) = delete;
  int Handle() const { return handle_; }

 private:
  int handle_;
};

}  // namespace

std::string ReportEnglishText(const std::string& key) {
  for (const EnglishText& e : kEnglish)
    if (key == e.key) return e.text;
  return std::string();
}

int ReportRelevancy(uint32_t weight) { return std::max<int>(1, static_cast<int>((weight & 0xFF) * 100 / 255)); }

std::string ReportFullPath(const std::string& chain) {
  std::string rest = chain, source, part, joined;
  bool first = true;
  while (CutChainHop(rest, source, part)) {
    if (!first) joined += '/';
    joined += part;
    first = false;
  }
  std::string out;
  out.reserve(joined.size());
  for (const char c : joined)
    if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
  return out;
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

std::string ReportLinkTarget(const std::string& chain) {
  const QXChainContainer c = ChainContainer(chain);
  if (c.IsPart) return plat::path::IsAbsolute(c.Path) ? c.Path : std::string();
  std::string rest = chain, source, path;
  if (!CutChainHop(rest, source, path)) return std::string();
  if (plat::desktop::IsOpenableUrl(path)) return path;
  return plat::path::IsAbsolute(path) ? ReportFullPath(chain) : std::string();
}

std::string SearchStatisticsText(const QXQueryProxy& proxy, const std::string& docs_text) {
  std::string out;
  for (const QXQueryWord* w : proxy) {
    if (!out.empty()) out += "; ";
    if (!w->Name.empty() && w->Name != "TXT") out += w->Name + ":";
    out += w->Value + " " + std::to_string(w->IDs.Count()) + " " + docs_text;
  }
  return out;
}

std::string ReportSortTitle(const QXSubjectArea* area, const std::string& relevance_text, const std::string& field) {
  if (!field.empty() && field == relevance_text) return field;
  if (area && !field.empty())
    if (const QXRecString* f = area->Recs.Find(field)) return f->Title;
  return "NOTHING";
}

void FillReportDocument(const QXReportContext& c, QXXmlNode& doc, int num, uint32_t weight, const QXRecBlock& record,
                        QXSubjectArea* area, QXQueryProxy& proxy) {
  const std::string chain = FieldValue(record, "DD");
  const std::string path = ReportFullPath(chain);
  AddValue(doc, "Num", std::to_string(num));
  AddValue(doc, "FileName", FieldValue(record, "NAME"));
  AddValue(doc, "FileFolder", ShownFolder(c, record, chain));
  AddValue(doc, "FulFileName", ShownPath(path));
  QXDateTime when = 0;
  TextToDateTime(FieldValue(record, "DATE") + " " + FieldValue(record, "TIME"), when);
  AddValue(doc, "FileDate", DateTimeText(when));
  AddValue(doc, "FileSize", FieldValue(record, "SIZE"));

  // The description, and the text around the first hit (or from the start
  // when there is none) with every hit in it marked: a second finder looks
  // for them in the excerpt alone, so a long text is not read to its end.
  QXTextProcessor text(area, &proxy);
  text.SetText(FieldValue(record, "TXT"), "TXT,EX,");
  AddValue(doc, "Header", ReplaceAll(text.GetDescription(), "|", " "));
  text.FindNextHits();
  if (text.Count() == 0) text.AddHit(new QXTextBlock(std::string(), 0, 0));
  QXTextProcessor marks(area, &proxy);
  marks.SetText(Clean(ReplaceAll(text.GetExcerpt(0, c.TextStrings), "|", " ")), "TXT,EX,");
  do {
    marks.FindAllHits();
  } while (marks.More && !marks.Done);
  QXXmlNode* extract = doc.AddChild("TextExtract");
  marks.AppendMarkedText(*extract, c.SelStart, c.SelStop);

  const std::string target = ReportLinkTarget(chain);
  if (plat::desktop::IsOpenableUrl(target)) AddValue(doc, "FileLink", target);
  else if (!target.empty()) AddValue(doc, "FileLink", ReportFileLink(target));
  AddValue(doc, "Relevancy", std::to_string(ReportRelevancy(weight)));
}

std::unique_ptr<QXXmlNode> BuildSearchReport(const QXReportContext& c, QXQueryProxy& proxy) {
  ReportScope scope(c, true);
  QXDataModule* dm = c.DataModule;
  auto root = std::make_unique<QXXmlNode>("QXSearchReport");
  // The files are UTF-8 (SaveSearchReport), whatever a language file says.
  root->PIs.push_back(std::string("xml=version=\"1.0\" encoding=\"") + kReportCharset + "\"");
  QXXmlNode* texts = root->AddChild("Texts");
  for (const QXReportLabel& l : kReportLabels)
    AddValue(*texts, l.Element, std::string_view(l.Key) == "ContentCharset" ? kReportCharset : Text(c, l.Key));

  QXSubjectArea* zone_area = dm ? ZoneSubjectArea(*dm, proxy.ZoneName) : nullptr;
  const int n = proxy.Results.Count();
  QXXmlNode* desc = root->AddChild("SearchDescription");
  AddValue(*desc, "Zone", proxy.ZoneName);
  AddValue(*desc, "Query", proxy.Title);
  AddValue(*desc, "DateTime", DateTimeText(NowDateTime()));
  AddValue(*desc, "Count", std::to_string(n));
  AddValue(*desc, "SortRec", c.SortTitle ? c.SortTitle(proxy.SortField)
                                         : ReportSortTitle(zone_area, Text(c, "SORT_Relevancy"), proxy.SortField));
  // A direction only for an order that was applied: results never sorted
  // stand in the order the search found them.
  if (!proxy.SortField.empty())
    AddValue(*desc, "SortDirection", Text(c, proxy.SortFlag ? "OPTIONS_rbZA" : "OPTIONS_rbAZ"));
  if (proxy.Truncated) AddValue(*desc, "ResultTruncated", Text(c, "MSG_SERCH_RESULT_TRUNCATED"));

  scope.Start(Text(c, "FActionProcess_GenerateReport"));
  AddValue(*desc, "Statistics", SearchStatisticsText(proxy, Text(c, "BROWS_Fdocs")));
  QXXmlNode* docs = root->AddChild("Documents");
  if (!dm) return root;

  ZoneConnection conn(proxy.ZoneName);
  // The bar moves with every document of a short list, with every tenth
  // of a long one.
  if (c.Progress) c.Progress->SetMaximum(n < 30 ? n : n / 10);
  const std::string prepared = Text(c, "FActionProcess_DocsPrepared");
  for (int i = 0; i < n; ++i) {
    QXKernelAnswer a = dm->KernelCommand(kKindDocumentRecord, conn.Handle(), std::to_string(proxy.Results.GetID(i)));
    if (c.Progress && (n < 30 || (i + 1) % 10 == 0)) {
      c.Progress->SetText(std::to_string(i + 1) + " " + prepared);
      c.Progress->Step();
    }
    const QXSetHolder record(*dm, a.Set);
    QXXmlNode* doc = docs->AddChild("Document");
    if (a.Set && a.Set->RData && a.Set->RData->Count() > 0)
      FillReportDocument(c, *doc, i + 1, proxy.Results.GetWeight(i), *a.Set->RData,
                         a.Set->SubjectArea ? a.Set->SubjectArea : zone_area, proxy);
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
