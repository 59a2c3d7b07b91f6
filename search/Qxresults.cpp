/*
 * Turns a search's stored results into what a display shows. QXResultReader opens a zone
 * connection and a kernel connection on first use, at most once each. Read fetches a record by id,
 * and FromRecord derives the shown folder, name, title, text, paths, icons and type name from it,
 * partly through the delivering source's view values. Free functions give the relevance per cent,
 * full path, link target, statistics line and sort title, and ask or delete through the kernel.
 * QXSearchResults runs the search steps into its proxy, pages the kept entries, and reads a page
 * through one reader.
 */
#include "search/Qxresults.h"

#include <algorithm>

#include "core/Qxchain.h"
#include "core/Qxdatabase.h"
#include "core/Qxdataset.h"
#include "core/Qxfiletypes.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "core/Qxtext.h"
#include "core/Qxzonestatus.h"
#include "platform/desktop.h"
#include "platform/path.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "search/Qxholders.h"
#include "search/Qxtextproc.h"

namespace {

// The delivering source's viewing and exploring values.
constexpr const char* kViewFields = "ViewFolder,ViewFile,ExploreFolder,ExploreApplication";

// A null record or a missing field both give an empty string.
std::string RecordField(const QXRecBlock* record, const std::string& name) {
  const QXRecString* f = record ? record->Find(name) : nullptr;
  return f ? f->Value : std::string();
}

// Replaces only a field the record already has; a missing one is not added.
void SetRecordField(QXRecBlock& record, const char* name, const std::string& value) {
  if (QXRecString* f = record.Find(name)) f->Value = value;
}

// Null when the zone list or subject area list is absent, or when either lookup finds nothing.
QXSubjectArea* ZoneArea(const QXDataModule& dm, const std::string& zone) {
  const QXDataBase* z = dm.Zones ? dm.Zones->Find(zone) : nullptr;
  return z && dm.SubjectAreas ? dm.SubjectAreas->Find(z->SubjectAreaName) : nullptr;
}

}  // namespace

// Without a kernel connection, or when the answer holds no record data, the four view values stay
// empty.
void QXResultReader::FetchViewValues(QXResultView& v) {
  const int kc = KernelConnection();
  if (!kc) return;
  // The chain is a bound value: whatever it holds, it stays the one value.
  const QXSetHolder set(dm_, dm_.KernelCommand(kKindExtraInfo, kc, kViewFields, v.Source, v.StoredChain).Set);
  if (!set || !set->RData) return;
  v.ViewFolder = RecordField(set->RData, "ViewFolder");
  v.ViewFile = RecordField(set->RData, "ViewFile");
  v.ExploreFolder = RecordField(set->RData, "ExploreFolder");
  v.ExploreApplication = RecordField(set->RData, "ExploreApplication");
}

QXResultReader::QXResultReader(QXDataModule& dm, std::string zone, int zone_conn)
    : dm_(dm), zone_(std::move(zone)), given_(zone_conn) {}

// Closes only the connections the reader opened itself; a caller's given_ connection is left open.
QXResultReader::~QXResultReader() {
  if (TheKernel) {
    if (zone_conn_) TheKernel->Disconnect(zone_conn_);
    if (kernel_conn_) TheKernel->Disconnect(kernel_conn_);
  }
}

// The tried flag makes a failed Connect happen once: later calls answer 0 without asking the
// kernel again.
int QXResultReader::ZoneConnection() {
  if (given_) return given_;
  if (!zone_conn_ && !zone_tried_ && TheKernel) zone_conn_ = TheKernel->Connect(zone_);
  zone_tried_ = true;
  return zone_conn_;
}

int QXResultReader::KernelConnection() {
  if (!kernel_conn_ && !kernel_tried_ && TheKernel) kernel_conn_ = TheKernel->Connect("Kernel");
  kernel_tried_ = true;
  return kernel_conn_;
}

QXResultView QXResultReader::Read(uint32_t id, uint32_t relevance) {
  // No connection: the command runs nothing and answers no set.
  const QXKernelAnswer answer = dm_.KernelCommand(kKindDocumentRecord, ZoneConnection(), std::to_string(id));
  const QXSetHolder set(dm_, answer.Set);
  // A missing set, missing record data or empty record all give an unloaded view carrying only id
  // and relevance.
  if (!set || !set->RData || set->RData->Count() == 0) {
    QXResultView v;
    v.Id = id;
    v.Relevance = relevance;
    v.RelevancePercent = ResultRelevancePercent(relevance);
    // Status keeps its default unless the zone connection reported a failure.
    if (IsZoneFailure(answer.Status)) v.Status = answer.Status;
    return v;
  }
  return FromRecord(*set->RData, set->SubjectArea, id, relevance);
}

// The order of steps matters: Source and StoredChain must be set before FetchViewValues uses them,
// and the view values decide Folder and Name before these are written back into the record and
// used as a fallback title.
QXResultView QXResultReader::FromRecord(const QXRecBlock& stored, QXSubjectArea* area, uint32_t id,
                                        uint32_t relevance) {
  QXResultView v;
  v.Id = id;
  v.Relevance = relevance;
  v.RelevancePercent = ResultRelevancePercent(relevance);
  v.Record = std::make_shared<QXRecBlock>(stored);
  v.Area = area ? area : ZoneArea(dm_, zone_);
  QXRecBlock& record = *v.Record;
  const bool external = dm_.ZoneFlags(zone_) & kZoneExternal;

  std::string chain = RecordField(&record, "DD");
  v.StoredFolder = RecordField(&record, "FOLDER");
  v.StoredName = RecordField(&record, "NAME");
  // The text before the first "|"; a chain without one is its own Source, and a chain such as
  // "A|x|" gives "A".
  v.Source = chain.substr(0, chain.find('|'));
  v.SourceKind = dm_.DataSources ? dm_.DataSources->GetSourceKind(v.Source) : kSourceUnknown;
  v.Schema = RecordField(&record, "SCHEMA");
  if (external) {
    // An external zone's text begins with its title line, cut off with its
    // CR LF (a text without one is all title).
    v.Text = RecordField(&record, "TXT");
    v.Title = CutTitleLine(v.Text);
  } else {
    // Every text the index took words from.
    std::vector<std::string_view> texts;
    for (const QXRecString* f : record)
      if (f && f->Name == "TXT") texts.push_back(f->Value);
    // A single TXT is copied and leaves TextStarts empty; several are joined so that TextStarts
    // marks where each later text begins.
    v.Text = texts.size() == 1 ? std::string(texts.front()) : QXTextProcessor::JoinTexts(texts, v.TextStarts);
  }

  v.StoredChain = chain;
  v.Chain = chain;
  // Only one trailing "|" is dropped, so "A|x|" becomes "A|x".
  if (!v.Chain.empty() && v.Chain.back() == '|') v.Chain.pop_back();
  // Converter sources are never asked, so their view values stay empty.
  if (v.SourceKind != kSourceConverter) FetchViewValues(v);
  v.Folder = v.StoredFolder;
  if (!v.ViewFolder.empty()) {
    v.Folder = v.ViewFolder;
  } else {
    // A part of a message file (an attachment) shows the message as its
    // folder, not the folder it was extracted into; a file (a message file
    // too) the whole folder that holds it.
    const std::string folder = ChainShownFolderText(chain);
    if (!folder.empty()) v.Folder = folder;
  }
  v.Name = v.ViewFile.empty() ? v.StoredName : v.ViewFile;
  // The record's fields show them too (a display's grid reads the record).
  SetRecordField(record, "FOLDER", v.Folder);
  SetRecordField(record, "NAME", v.Name);

  if (!external) {
    // A message is known by its subject, not by the first line of its text.
    const std::string subject = RecordField(&record, "SUBJ");
    if (!subject.empty()) {
      v.Title = subject;
    } else if (v.Text.empty()) {
      v.Title = v.Name;
    } else {
      // The processor gets the joined text and its starts, so the description is taken from the
      // same text the index saw.
      QXTextProcessor text(v.Area, nullptr);
      text.SetText(v.Text, "TXT,EX", v.TextStarts);
      v.Title = text.GetDescription();
    }
  }

  v.FullPath = ResultFullPath(chain);
  v.LinkTarget = ResultLinkTarget(chain);
  // The file type's icon comes first, taken from Chain because the trailing "|" has already been
  // removed.
  v.IconLocations.push_back(GetFileIconLocation(v.Chain));
  std::string source_icon = GetProgIdIconLocation(v.Source);
  if (source_icon.empty() && dm_.DataSources) source_icon = dm_.DataSources->GetIconFile(std::string());
  v.IconLocations.push_back(source_icon);
  // The desktop's document icon when the installation has no picture of its
  // own either.
  v.IconLocations.push_back(Shell32IconLocation(1));
  v.TypeName = GetFileTypeName(plat::path::Extension(v.Chain));
  // An empty type name is replaced by this fixed text.
  if (v.TypeName.empty()) v.TypeName = "Unknown application";
  v.Loaded = true;
  return v;
}

// Reads the record as shown, so FOLDER and NAME give the shown values; an unloaded view, whose
// Record is null, gives empty.
std::string QXResultView::Field(const std::string& name) const { return RecordField(Record.get(), name); }

// The reader lives for this one read, so any connection it opened closes on return.
QXResultView ReadResult(QXDataModule& dm, const std::string& zone, uint32_t id, uint32_t relevance, int zone_conn) {
  QXResultReader reader(dm, zone, zone_conn);
  return reader.Read(id, relevance);
}

int ResultRelevancePercent(uint32_t relevance) {
  // Only the low byte counts: 255 gives 100, 128 gives 50 (12800 / 255 truncated), and 0 gives 0,
  // which is raised to 1.
  return std::max<int>(1, static_cast<int>((relevance & 0xFF) * 100 / 255));
}

std::string CutTitleLine(std::string& text) { return CutToken(text, "\r\n"); }

// For hops "a/" and "/b" the join is "a///b", and collapsing the run of slashes gives "a/b".
std::string ResultFullPath(const std::string& chain) {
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

// A part yields its container's path only when that path is absolute. Otherwise the first hop
// decides: an openable URL is returned as it stands, an absolute path yields the full path of
// every hop, and anything else yields an empty string.
std::string ResultLinkTarget(const std::string& chain) {
  const QXChainContainer c = ChainContainer(chain);
  if (c.IsPart) return plat::path::IsAbsolute(c.Path) ? c.Path : std::string();
  std::string rest = chain, source, path;
  if (!CutChainHop(rest, source, path)) return std::string();
  if (plat::desktop::IsOpenableUrl(path)) return path;
  return plat::path::IsAbsolute(path) ? ResultFullPath(chain) : std::string();
}

// Opens its own kernel connection for each call, and the holder closes it on return.
std::string AskResultSource(QXDataModule& dm, const std::string& source, const std::string& field,
                            const std::string& chain) {
  if (!TheKernel || (dm.DataSources && dm.DataSources->GetSourceKind(source) == kSourceConverter))
    return std::string();
  const QXConnectionHolder kc(*TheKernel, TheKernel->Connect("Kernel"));
  if (!kc) return std::string();
  // The chain is a bound value, never part of the command text.
  const QXSetHolder set(dm, dm.KernelCommand(kKindExtraInfo, kc.get(), field, source, chain).Set);
  return set ? RecordField(set->RData, field) : std::string();
}

// True once the zone connection opened and the delete was issued; the result of DeleteDocument is
// not looked at.
bool DeleteResult(QXDataModule& dm, const std::string& zone, uint32_t id) {
  if (!TheKernel) return false;
  const QXConnectionHolder zc(*TheKernel, TheKernel->Connect(zone));
  if (!zc) return false;
  dm.DeleteDocument(zc.get(), static_cast<int>(id));
  return true;
}

// For words "cat" (TXT, 3 ids) and "dog" (SUBJ, 2 ids) with docs_text "docs", the line is "cat 3
// docs; SUBJ:dog 2 docs"; the external form counts the kept results instead.
std::string SearchStatisticsText(const QXQueryProxy& proxy, bool external, const std::string& docs_text) {
  if (external) return proxy.Title + " " + std::to_string(proxy.Results.Count()) + " " + docs_text;
  std::string out;
  for (const QXQueryWord* w : proxy) {
    if (!out.empty()) out += "; ";
    if (!w->Name.empty() && w->Name != "TXT") out += w->Name + ":";
    out += w->Value + " " + std::to_string(w->IDs.Count()) + " " + docs_text;
  }
  return out;
}

// An empty field, an unknown field or a null area all give "NOTHING"; a field equal to
// relevance_text is returned even without an area.
std::string SortFieldTitle(const QXSubjectArea* area, const std::string& relevance_text, const std::string& field) {
  if (!field.empty() && field == relevance_text) return field;
  if (area && !field.empty())
    if (const QXRecString* f = area->Recs.Find(field)) return f->Title;
  return "NOTHING";
}

// ---------------------------------------------------------------------------

QXSearchResults::QXSearchResults(const std::string& proxy_name) : proxy_(proxy_name) {}

// dm_ and zone_ are set before the steps run, so Reorder and SortTitle work after a failure too;
// order_ takes request.Order only on success.
int QXSearchResults::Run(QXDataModule& dm, const QXSearchRequest& request) {
  dm_ = &dm;
  zone_ = request.Zone;
  // A zone whose results are not ranked counts as external.
  external_ = !RanksResults(dm, request.Zone);
  order_ = QXSearchOrder();
  const int status = RunSearchSteps(dm, proxy_, request);
  if (status != QR_OK) {
    // A failed search leaves nothing that a page or a report could show.
    proxy_.Results.Clear();
    proxy_.Total = 0;
    proxy_.Truncated = 0;
    return status;
  }
  order_ = request.Order;
  return QR_OK;
}

// dm_ is kept, so a later Reorder still has a data module.
void QXSearchResults::Clear() {
  proxy_.Clear();
  proxy_.Results.Clear();
  proxy_.Total = 0;
  proxy_.Truncated = 0;
  order_ = QXSearchOrder();
  zone_.clear();
  external_ = false;
}

void QXSearchResults::Reorder(const QXSearchOrder& order) {
  // Without a data module (before any Run), or when asked for kAsFound, the order and the note in
  // the proxy are left as they are.
  if (order.By == QXSearchOrder::kAsFound || !dm_) return;
  NoteSearchOrder(proxy_, order);
  SortSearchResults(*dm_, zone_, proxy_.Results, order);
  order_ = order;
}

// A negative first is raised to 0, a negative count counts as 0, and the end is clipped: with 25
// entries, Page(20, 10) gives entries 20 to 24.
std::vector<uint32_t> QXSearchResults::Page(int first, int count) const {
  std::vector<uint32_t> out;
  const std::vector<uint32_t>& e = proxy_.Results.Entries();
  first = std::max(0, first);
  const int end = std::min(static_cast<int>(e.size()), first + std::max(0, count));
  for (int i = first; i < end; ++i) out.push_back(e[static_cast<size_t>(i)]);
  return out;
}

int QXSearchResults::Count() const { return proxy_.Results.Count(); }

std::string QXSearchResults::StatisticsText(const std::string& docs_text) const {
  return SearchStatisticsText(proxy_, external_, docs_text);
}

std::string QXSearchResults::SortTitle(const std::string& relevance_text) const {
  return SortFieldTitle(dm_ ? ZoneArea(*dm_, zone_) : nullptr, relevance_text, proxy_.SortField);
}

std::vector<QXResultView> QXSearchResults::ReadPage(int first, int count) const {
  std::vector<QXResultView> out;
  if (!dm_) return out;
  QXResultReader reader(*dm_, zone_);
  // Each entry is split into its id (kIdMask) and its relevance byte (the top 8 bits), and one
  // reader's connections serve the whole page.
  for (const uint32_t e : Page(first, count)) out.push_back(reader.Read(e & kIdMask, e >> 24));
  return out;
}
