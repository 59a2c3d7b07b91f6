// The search report: one search's results written out as a document. The
// report is a QXXmlNode tree (language labels, a description of the search,
// one entry per result with its name, folder, full path, date, size,
// description, marked excerpt, link and relevance), saved as the XML text
// itself or through the HTML, text and CSV templates of HtmlTemplates/.
// Plain code: the program hands in its language texts, options and a
// progress sink over its progress box; fwtool and the tests hand in their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Qxtext.h"
#include "core/Qxxml.h"
#include "search/Qxtexts.h"

class QXDataModule;
class QXQueryProxy;
class QXRecBlock;
class QXSubjectArea;

// Where the report shows its progress (the program's progress box). Texts
// are Windows-1251.
class QXReportProgress {
 public:
  virtual ~QXReportProgress() = default;
  // Shows the box with this caption, its bar at 0.
  virtual void Start(const std::string& caption) = 0;
  virtual void SetMaximum(int maximum) = 0;
  // The text line, shown at once.
  virtual void SetText(const std::string& text) = 0;
  // The bar at value; pending messages run.
  virtual void SetPosition(int value) = 0;
  // The bar one further; pending messages run.
  virtual void Step() = 0;
  virtual void PumpMessages() = 0;
  // Closes the box (the program's box may stay a moment, so it is seen).
  virtual void Finish() = 0;
};

// What the report needs of the program around it.
struct QXReportContext {
  // The data module whose kernel fetches the documents; required.
  QXDataModule* DataModule = nullptr;
  // Language texts by key; empty: ReportEnglishText.
  QXTextLookup Texts;
  // The title of a sort field as the results show it (the facade's
  // SortTitleByField); empty: ReportSortTitle over the zone's subject area.
  std::function<std::string(const std::string& field)> SortTitle;
  // The options: excerpt lines and the marks around a hit.
  int TextStrings = 4;
  std::string SelStart = "<font color='red'>";
  std::string SelStop = "</font>";
  // Called with true before the tree is built and with false after it (the
  // facade's busy flag, which keeps zone commands out meanwhile).
  std::function<void(bool busy)> SetBusy;
  // The progress box; null: none.
  QXReportProgress* Progress = nullptr;
  // The folder of report.html, TXTreport.html and CSVreport.html; empty:
  // AppPath + "/HtmlTemplates".
  std::string TemplateFolder;
};

// The tree of one search: proxy holds the results kept (ranked, sorted, cut
// as shown), its zone name, query text (Title), sort field, descending flag
// and truncated flag. The connection to the zone is opened and closed here.
std::unique_ptr<QXXmlNode> BuildSearchReport(const QXReportContext& context, QXQueryProxy& proxy);

// Writes the tree to file by its extension (any case): ".xml" as the XML
// text, ".html" (".htm"), ".txt" and ".csv" through their templates, every
// form in UTF-8 (the XML declaration and the HTML head say so; a CSV table
// begins with the byte order mark). False, and the file untouched, for any
// other extension, a template that cannot be read or a file that cannot be
// written; the file is replaced only when complete. count is the number of
// results (the progress bar's end).
bool SaveSearchReport(const QXReportContext& context, QXXmlNode& tree, const std::string& file, int count);

// --- The parts of a report, for the browser and the tests

// Fills doc (a Document element) from a stored record: Num is num, the
// relevance comes from weight (0..255). area is the record's subject area,
// which finds the hits of proxy's query in its text.
void FillReportDocument(const QXReportContext& context, QXXmlNode& doc, int num, uint32_t weight,
                        const QXRecBlock& record, QXSubjectArea* area, QXQueryProxy& proxy);
// The file a document chain names: the paths of its hops joined by "/", a
// run of "/" made one. OS bytes, as the chain holds them.
std::string ReportFullPath(const std::string& chain);
// "file://" + the path with every byte a URL cannot carry as it stands
// percent-encoded ("file:///" for an empty path).
std::string ReportFileLink(const std::string& path);
// What a document's link opens, from its chain: its file; for a part inside
// a message file (an attachment), that message file; a web address as it
// stands. Empty for a document that is no file (an item of a mail store and
// its parts): such a document gets no FileLink.
std::string ReportLinkTarget(const std::string& chain);
// A relevance byte as a percentage: weight * 100 / 255, at least 1.
int ReportRelevancy(uint32_t weight);
// One entry per query word, joined by "; ": "FIELD:" unless the field is
// TXT, the word, the number of documents it matched and docs_text.
std::string SearchStatisticsText(const QXQueryProxy& proxy, const std::string& docs_text);
// The sort field's title: field itself when it is the relevance text, the
// title of area's field of that name, else "NOTHING".
std::string ReportSortTitle(const QXSubjectArea* area, const std::string& relevance_text, const std::string& field);
// The English texts of every key the report reads (the language file's
// texts for a program without one, such as fwtool).
std::string ReportEnglishText(const std::string& key);
// The keys of the report's labels, in the order of its Texts element, with
// their element names.
struct QXReportLabel {
  const char* Element;
  const char* Key;
};
extern const QXReportLabel kReportLabels[22];
