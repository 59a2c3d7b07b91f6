// The results of one search, as every display shows them: the results
// browser's window and its result frames, the search report and fwtool
// search. Plain code without Qt.
//
// QXSearchResults runs the search steps (Qxsearchsteps.h) once for a
// request and keeps what they leave: the proxy with the results kept, the
// order in force, the counts and the statistics line. A display asks it for
// a page of entries and reads each result with ReadResult, which decides
// once what a result shows: its fields, title, shown folder and name, full
// path, link target, relevance in per cent, delivering source and the
// icons to draw.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Recs.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxsearchsteps.h"

class QXDataModule;
class QXSubjectArea;

// One result as it is shown.
struct QXResultView {
  uint32_t Id = 0;
  // The relevance byte and its per cent (RelevancePercent).
  uint32_t Relevance = 0;
  int RelevancePercent = 1;
  // False when the zone or the record could not be read: nothing else is
  // set then but Status.
  bool Loaded = false;
  // Why the record could not be read: the zone connection's status after
  // the fetch (kStatusZoneDamaged, kStatusReadFailed ...: IsZoneFailure says
  // whether the zone's answers can be trusted); QR_OK when it was read, or
  // when the zone holds no record of the id any more.
  int Status = 1;
  // The stored record, its FOLDER and NAME replaced by what is shown
  // (Folder, Name); the subject area its fields and words are read in.
  std::shared_ptr<QXRecBlock> Record;
  QXSubjectArea* Area = nullptr;
  // DD as stored, DD without its last "|", the source of its first hop and
  // that source's kind (kSourceConverter ...).
  std::string StoredChain;
  std::string Chain;
  std::string Source;
  int SourceKind = 0;
  // The title: an external zone's title line; else the subject; else, for
  // a document without text, its shown name; else the description of its
  // text.
  std::string Title;
  // What the result shows as its name and folder (Windows-1251): the
  // delivering source's ViewFile and ViewFolder when it names them; else
  // NAME, and the folder ChainShownFolder gives (a part's message file, a
  // file's whole folder), else the stored FOLDER.
  std::string Name;
  std::string Folder;
  // FOLDER and NAME as the record stores them.
  std::string StoredFolder, StoredName;
  // TXT; an external zone's without its title line. A document of several
  // TXT texts (a message's body parts) has them joined by blank lines
  // (QXTextProcessor::JoinTexts), TextStarts telling where the second and
  // later ones begin: QXTextProcessor::SetText takes both.
  std::string Text;
  std::vector<int> TextStarts;
  // The stored SCHEMA (empty when the record has none).
  std::string Schema;
  // The source's viewing and exploring values (empty for a plain
  // converter's document or when the source gives none).
  std::string ViewFolder, ViewFile, ExploreFolder, ExploreApplication;
  // The paths of the chain's hops joined by "/" (OS bytes).
  std::string FullPath;
  // What a link to the result opens (ResultLinkTarget); empty for none.
  std::string LinkTarget;
  // The icons to draw, the first that draws wins: the file type's, the
  // source's (or the installation's), the desktop's document icon.
  std::vector<std::string> IconLocations;
  // The file type's name for the icon's hint ("Unknown application").
  std::string TypeName;

  // A field of the record as shown; empty when it has none.
  std::string Field(const std::string& name) const;
};

// Reads results of one zone: their records over one connection to the zone,
// the delivering sources' viewing values over one connection to the
// kernel's sources, both opened on first use and closed with the reader.
class QXResultReader {
 public:
  // zone_conn: a connection to the zone the caller holds (used, not
  // closed); 0: the reader opens its own.
  QXResultReader(QXDataModule& dm, std::string zone, int zone_conn = 0);
  ~QXResultReader();
  QXResultReader(const QXResultReader&) = delete;
  QXResultReader& operator=(const QXResultReader&) = delete;

  // Result id (relevance: its entry's byte): its stored record, then
  // FromRecord. Not Loaded when the record cannot be read (Status says why
  // when the zone failed).
  QXResultView Read(uint32_t id, uint32_t relevance);
  // What a stored record shows (a copy of it is kept): the delivering
  // source's viewing values, then every rule of QXResultView. area: the
  // record's subject area (null: the zone's).
  QXResultView FromRecord(const QXRecBlock& record, QXSubjectArea* area, uint32_t id, uint32_t relevance);

 private:
  int ZoneConnection();
  int KernelConnection();
  void FetchViewValues(QXResultView& v);

  QXDataModule& dm_;
  std::string zone_;
  int given_ = 0;
  int zone_conn_ = 0;
  int kernel_conn_ = 0;
  bool zone_tried_ = false;
  bool kernel_tried_ = false;
};

// One result read on its own (QXResultReader::Read).
QXResultView ReadResult(QXDataModule& dm, const std::string& zone, uint32_t id, uint32_t relevance,
                        int zone_conn = 0);

// A relevance byte as a percentage: byte * 100 / 255 truncated, at least 1.
int ResultRelevancePercent(uint32_t relevance);
// An external zone's document text begins with its title line: the title is
// the text before the first CR LF, which is cut from text with its CR LF (a
// text without one is all title and becomes empty).
std::string CutTitleLine(std::string& text);
// The paths of the chain's hops joined by "/", a run of "/" made one.
std::string ResultFullPath(const std::string& chain);
// What a link to a result opens, from its chain: its file; for a part
// inside a message file (an attachment), that message file; a web address
// as it stands. Empty for a result that is no file (an item of a mail store
// and its parts).
std::string ResultLinkTarget(const std::string& chain);

// A field of the delivering source's extra information for a result's chain
// (kernel kind 41: "OpenCommand", "TemporyFile" ...); empty for a plain
// converter's document or when the source gives none.
std::string AskResultSource(QXDataModule& dm, const std::string& source, const std::string& field,
                            const std::string& chain);
// Removes result id from zone's index (not its file); false when the zone
// cannot be reached.
bool DeleteResult(QXDataModule& dm, const std::string& zone, uint32_t id);

// The statistics line. An external zone: the query text, the results kept
// and docs_text, joined by blanks. Otherwise one entry per query word, in
// the proxy's order, joined by "; ": "FIELD:" (not for TXT or a word
// without a field), the word, the count of its id list and docs_text,
// joined by blanks.
std::string SearchStatisticsText(const QXQueryProxy& proxy, bool external, const std::string& docs_text);

// The title of a sort field: the field itself when it is relevance_text,
// the title of area's field of that name, else "NOTHING" (never sorted).
std::string SortFieldTitle(const QXSubjectArea* area, const std::string& relevance_text, const std::string& field);

class QXSearchResults {
 public:
  explicit QXSearchResults(const std::string& proxy_name = "QueryProxy");

  // The search steps for request in dm's zones, once: parse, the sort
  // index checked, run, rank, sort and cut (RunSearchSteps). Answers QR_OK
  // or the failing step's status; on a failure the results are empty
  // (Count() and Total() 0).
  int Run(QXDataModule& dm, const QXSearchRequest& request);
  // Empties the results and forgets the zone.
  void Clear();

  // Puts the results kept in another order (none are cut again); the order
  // is noted in the proxy. kAsFound leaves them as they are.
  void Reorder(const QXSearchOrder& order);
  const QXSearchOrder& Order() const { return order_; }

  // The entries (relevance << 24 | id) from first, at most count of them.
  std::vector<uint32_t> Page(int first, int count) const;
  // The results kept, the results found before the cut, and whether the
  // cut removed any.
  int Count() const;
  int Total() const { return proxy_.Total; }
  bool Truncated() const { return proxy_.Truncated != 0; }
  // The zone searched, and whether it is external (its results unranked).
  const std::string& Zone() const { return zone_; }
  bool External() const { return external_; }
  // The statistics line of this search (SearchStatisticsText).
  std::string StatisticsText(const std::string& docs_text) const;
  // The title of the order in force, as SortFieldTitle over the zone's
  // subject area.
  std::string SortTitle(const std::string& relevance_text) const;

  // Reads the results at [first, first + count) with one QXResultReader.
  std::vector<QXResultView> ReadPage(int first, int count) const;

  // The query, its words and the results (a display finds the hits with it).
  QXQueryProxy& Proxy() { return proxy_; }
  const QXQueryProxy& Proxy() const { return proxy_; }
  QXDataModule* DataModule() const { return dm_; }

 private:
  QXQueryProxy proxy_;
  QXSearchOrder order_;
  QXDataModule* dm_ = nullptr;
  std::string zone_;
  bool external_ = false;
};
