// The search report: one search's results written out as a document. The
// report is a QXXmlNode tree (language labels, a description of the search,
// one entry per result with its name, folder, full path, date, size,
// title, marked excerpt, link and relevance), saved as the XML text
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
class QXSubjectArea;
struct QXResultView;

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
// and truncated flag. Each result is read as every display reads it
// (QXResultReader of search/Qxresults.h, one reader for the whole list).
// A result whose record the zone no longer holds gets an empty Document;
// one the zone holds and cannot give (its store is damaged, or a file of
// it cannot be read) ends the report as it ends a search: null, and status
// (when given) is that failure (IsZoneFailure), else QR_OK.
std::unique_ptr<QXXmlNode> BuildSearchReport(const QXReportContext& context, QXQueryProxy& proxy,
                                             int* status = nullptr);

// Writes the tree to file by its extension (any case): ".xml" as the XML
// text, ".html" (".htm"), ".txt" and ".csv" through their templates, every
// form in UTF-8 (the XML declaration and the HTML head say so; a CSV table
// begins with the byte order mark). False, and the file untouched, for any
// other extension, a template that cannot be read or a file that cannot be
// written; the file is replaced only when complete. count is the number of
// results (the progress bar's end).
bool SaveSearchReport(const QXReportContext& context, QXXmlNode& tree, const std::string& file, int count);

// --- The parts of a report, for the browser and the tests

// Fills doc (a Document element) with one result as it is shown (Num is
// num); proxy's query finds the hits of its excerpt.
void FillReportDocument(const QXReportContext& context, QXXmlNode& doc, int num, const QXResultView& view,
                        QXQueryProxy& proxy);
// "file://" + the path with every byte a URL cannot carry as it stands
// percent-encoded ("file:///" for an empty path).
std::string ReportFileLink(const std::string& path);
// The footer's sentence on the order the report's documents are in (the
// element Texts/DefaultSorting): by relevance, best or weakest first; by a
// field's title, ascending or descending; or, never sorted, in the order
// the search found them.
std::string ReportOrderText(const QXReportContext& context, const QXSubjectArea* area, const QXQueryProxy& proxy);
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
