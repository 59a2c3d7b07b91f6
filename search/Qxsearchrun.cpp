// The search road of the data module: a parsed query runs against its zone
// one word-index lookup per word, keeps only active documents, has phrases
// checked against the stored text, evaluates the plan and sorts. Also the
// document services of the results browser: deleting a stored document and
// resolving one back to a file.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <functional>
#include <unordered_set>

#include "core/Qxchain.h"
#include "core/Qxstatus.h"
#include "core/Qxsubject.h"
#include "core/Qxzonelock.h"
#include "core/Qxzonestatus.h"
#include "core/Storage.h"
#include "core/Storageindex.h"
#include "core/Storeview.h"
#include "core/Qxwords.h"
#include "platform/cpuusage.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxhelpers.h"
#include "search/Qxholders.h"
#include "search/Qxphrasefilter.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxtextproc.h"

namespace {

// A thread's buffer for the stored texts it checks, kept for the thread's
// next check (the helper threads live as long as the process) and let go
// when the thread ends: its memory is cleared by the OS once, and not handed
// back at every check, which costs each of the process's threads an
// address-cache flush. One grown past kKept is let go after the check.
struct ThreadBuffer {
  static constexpr size_t kKept = size_t{2} << 20;
  ThreadBuffer() : memory(Kept()) {}
  ~ThreadBuffer() {
    if (memory.size() > kKept) memory.Free();
  }
  ThreadBuffer(const ThreadBuffer&) = delete;
  ThreadBuffer& operator=(const ThreadBuffer&) = delete;
  static plat::LargeMemory& Kept() {
    thread_local plat::LargeMemory kept;
    return kept;
  }
  plat::LargeMemory& memory;
};

// Up to this many ids are checked one by one; more are checked against the
// store's list of active ids, read once. Between the two bounds the size of
// the store decides: one lookup (a command through the kernel and a read of
// one entry) costs about as much as walking kActualizeEntriesPerLookup
// entries of the list (measured in a resident search of 8,500 documents:
// 6.5 us a lookup, 58 us the whole list).
constexpr int kActualizeAlwaysOneByOne = 16;
constexpr int kActualizeOneByOne = 1000;
constexpr int64_t kActualizeEntriesPerLookup = 512;

// True when term i of the plan ever stands negated ("!i").
bool TermNegated(const std::string& plan, int i) {
  const std::string t = std::to_string(i);
  for (size_t k = plan.find('!'); k != std::string::npos; k = plan.find('!', k + 1)) {
    size_t e = k + 1;
    while (e < plan.size() && plan[e] >= '0' && plan[e] <= '9') ++e;
    if (plan.compare(k + 1, e - k - 1, t) == 0 && e - k - 1 == t.size()) return true;
  }
  return false;
}

// Natural order without regard to case: runs of digits compare by their
// value, so SIZE 9 comes before 10 and a time 9:05 before 10:00.
int NaturalCompare(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
    if (x >= '0' && x <= '9' && y >= '0' && y <= '9') {
      size_t ie = i, je = j;
      while (ie < a.size() && a[ie] == '0') ++ie;
      while (je < b.size() && b[je] == '0') ++je;
      size_t iend = ie, jend = je;
      while (iend < a.size() && a[iend] >= '0' && a[iend] <= '9') ++iend;
      while (jend < b.size() && b[jend] >= '0' && b[jend] <= '9') ++jend;
      if (iend - ie != jend - je) return iend - ie < jend - je ? -1 : 1;
      const int c = a.compare(ie, iend - ie, b, je, jend - je);
      if (c != 0) return c < 0 ? -1 : 1;
      i = iend;
      j = jend;
      continue;
    }
    const int c = plat::CompareNoCase(std::string_view(a).substr(i, 1), std::string_view(b).substr(j, 1));
    if (c != 0) return c;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

QXZoneWait SearchZoneWait(const QXSearchProgress& callback) {
  if (!callback) return QXZoneWait();
  return [callback](int waited_ms) { return callback(waited_ms, kSearchWaitsForZone); };
}

int QXDataModule::RunSearch(QXQueryProxy* proxy, int flag, const QXSearchProgress& callback, int zone_conn) {
  if (!proxy) return QR_FAILED;
  QXDataBase* zone = Zones->Find(proxy->ZoneName);
  if (!zone) return QR_FAILED;
  // The zone's files as its last commit left them (checked under the
  // readers' lock): a store file cut short, zeroed or lost, or a rollback
  // that could not be done whole, answers damaged, never fewer results.
  const auto check = [&]() {
    std::string why;
    return zone->Flags & kZoneExternal ? QR_OK : StoreCheck(zone->Folder, false, why);
  };
  if (zone_conn) {
    if (const int r = check(); r != QR_OK) return r;
    return RunSearchOn(zone_conn, zone, proxy, flag, callback);
  }
  // A zone whose database.ini is damaged or lost answers nothing it could
  // be trusted for until it is rebuilt; one mended meanwhile is read again.
  int read_error = 0;
  if (!DescribeIniFileDamage(zone->IniPath, &read_error).empty())
    return read_error ? kStatusZoneOpenFailed : kStatusZoneDamaged;
  if (!zone->Damage.empty()) zone->Load(zone->IniPath);
  // A search reads only committed states: it shares the zone's readers'
  // lock, which an update holds alone while it writes a transaction; while
  // it waits, its callback lets messages run and may stop it.
  QXZoneReadLock read(zone->Folder);
  if (const int r = read.Acquire(kReadLockWaitMs, SearchZoneWait(callback)); r != QR_OK) return r;
  // Before the store is opened by the connection (which would only say it
  // cannot be).
  if (const int r = check(); r != QR_OK) return r;
  QXConnectionHolder conn(*kernel_, kernel_->Connect(proxy->ZoneName));
  return RunSearchOn(conn.get(), zone, proxy, flag, callback);
}

int QXDataModule::RunSearchOn(int zone_conn, QXDataBase* zone, QXQueryProxy* proxy, int flag,
                              const QXSearchProgress& callback) {
  PhraseHelpersRan = 0;
  QXSubjectArea* area = SubjectAreas->Find(zone->SubjectAreaName);
  if (!zone_conn || !area) return QR_FAILED;
  const std::string default_rec = area->DefaultRec.empty() ? std::string("TXT") : area->DefaultRec;
  // The zone's server answers the whole query text at once.
  if (zone->Flags & kZoneExternal) return SearchWholeText(zone_conn, proxy, default_rec, callback);

  int result = QR_OK;
  int ignored = 0;
  for (QXQueryWord* w : *proxy) {
    if (w->Ignored) {
      ++ignored;
      continue;
    }
    // A lookup that met damage, or a file the disk cannot read, ends the
    // search with that answer: what a later word finds cannot make up for
    // it.
    if (w->Name == "EX" || (proxy->AutoExpand && w->Name.empty())) {
      const int r = ExpandWord(zone_conn, zone, area, proxy, w, flag, callback);
      if (IsZoneFailure(r)) return r;
      // Stopped in the nested run (its words ask the callback): the search
      // stops too, rather than go on without the word's documents.
      if (r == QR_CANCELLED) {
        result = r;
        break;
      }
      continue;
    }
    if (w->Name.empty()) w->Name = default_rec;
    if (w->Kind == kWordPlain) {
      result = LookUpWord(zone_conn, w, callback);
      if (result == QR_SOURCE_MISSING || IsZoneFailure(result)) return result;
      if (w->Ignored) ++ignored;
    } else if (w->Kind == kWordRange) {
      if (const int r = SelectRange(proxy->ZoneName, w); r != QR_OK) return r;
      if (const int r = ActualizeOn(zone_conn, w->IDs, callback); r != QR_OK) return r;
    } else if (w->Kind == kWordPhrase) {
      if (const int r = FindPhraseCandidates(zone_conn, zone, area, proxy, w, flag, callback); IsZoneFailure(r))
        return r;
    }
    if (callback) {
      result = callback(w->IDs.Count(), w->ToValueLine());
      if (result != QR_OK) break;
    }
  }
  if (result != QR_OK) return result;
  if (ignored == proxy->Count()) return QR_ALL_IGNORED;
  // Phrases are checked against the stored text before the plan is
  // evaluated, so that a phrase whose words are apart counts as absent also
  // under OR and NOT.
  if (const int r = VerifyPhrases(zone_conn, area, proxy, callback); r != QR_OK) return r;
  proxy->Evaluate();
  return QR_OK;
}

int QXDataModule::SearchWholeText(int zone_conn, QXQueryProxy* proxy, const std::string& default_rec,
                                  const QXSearchProgress& callback) {
  for (QXQueryWord* w : *proxy)
    if (w->Name.empty()) w->Name = default_rec;
  QXKernelAnswer a = KernelCommand(kKindFindWord, zone_conn, default_rec + ":\"" + proxy->Title + "\"");
  QXSetHolder set(*this, a.Set);
  if (set) {
    proxy->Results.Clear();
    if (set->IDs) proxy->Results.AddList(*set->IDs);
    set.reset();
    ActualizeOn(zone_conn, proxy->Results, callback);
    proxy->Total = proxy->Results.Count();
  }
  return a.Status;
}

int QXDataModule::ExpandWord(int zone_conn, QXDataBase* zone, QXSubjectArea* area, QXQueryProxy* proxy,
                             QXQueryWord* w, int flag, const QXSearchProgress& callback) {
  // The word is looked for in each of the subject area's "Ex" fields. A
  // phrase stands in quotes again, so that it is text there too; a quote
  // inside it (left from quotes typed inside quotes) would end it early,
  // and separates its words as a blank does.
  std::string phrase = w->Value;
  std::replace(phrase.begin(), phrase.end(), '"', ' ');
  const std::string text = w->Kind == kWordPhrase ? "\"" + phrase + "\"" : "(" + w->Value + ")";
  w->Name = "EX";
  std::string expansion, fields = area->ExtraValue("Ex");
  while (!fields.empty()) {
    const std::string f = TrimText(CutToken(fields, ","));
    if (f.empty()) break;
    expansion += (expansion.empty() ? "" : "| ") + f + ":" + text;
  }
  auto nested = std::make_unique<QXQueryProxy>("Expand", area, expansion);
  nested->ZoneName = proxy->ZoneName;
  nested->NotePhraseHits = proxy->NotePhraseHits;
  const int r = RunSearchOn(zone_conn, zone, nested.get(), flag, callback);
  if (IsZoneFailure(r)) return r;
  // Where the phrase check found the phrase in the text: the expanded
  // phrase's hits are those of its text field, so an excerpt of the text
  // starts there as it does for the phrase without the expansion.
  w->HitAt.clear();
  if (w->Kind == kWordPhrase)
    for (QXQueryWord* nw : *nested)
      if (nw->Kind == kWordPhrase && nw->Name == "TXT") w->HitAt = nw->HitAt;
  if (nested->Count() > 0 && nested->Items(0)->Ignored) {
    w->Ignored = 1;
  } else {
    // A document found in several of the fields weighs what all of them
    // give (the plan's union keeps the byte of the first field alone).
    CombineExpansionHits(*nested, w->IDs);
    proxy->AddSubProxy(nested.release());
  }
  return r;
}

int QXDataModule::LookUpWord(int zone_conn, QXQueryWord* w, const QXSearchProgress& callback) {
  QXKernelAnswer a = KernelCommand(kKindFindWord, zone_conn, w->ToValueLine());
  QXSetHolder set(*this, a.Set);
  if (a.Status == QR_SOURCE_MISSING) return a.Status;
  if (set) {
    if (set->IDs) w->IDs.AddList(*set->IDs);
    set.reset();
    if (const int r = ActualizeOn(zone_conn, w->IDs, callback); r != QR_OK) return r;
    return a.Status;
  }
  if (a.Status == QR_WORD_NOT_FOUND) {
    // A word the index does not hold is left out of the plan.
    w->Ignored = 1;
    return QR_OK;
  }
  return a.Status;
}

int QXDataModule::FindPhraseCandidates(int zone_conn, QXDataBase* zone, QXSubjectArea* area, QXQueryProxy* proxy,
                                       QXQueryWord* w, int flag, const QXSearchProgress& callback) {
  // The documents that hold every word of the phrase; VerifyPhrases keeps
  // those where the words stand together. The phrase is text: its words
  // are never read as operators or groups.
  QXQueryProxy nested("Fulltext");
  nested.ParsePhraseWords(w->Value, area);
  nested.ZoneName = proxy->ZoneName;
  for (QXQueryWord* nw : nested) nw->Name = w->Name;
  const int r = RunSearchOn(zone_conn, zone, &nested, flag, callback);
  if (IsZoneFailure(r)) return r;
  w->IDs.AddList(nested.Results);
  return r;
}

void QXDataModule::Actualize(const std::string& zone, TIDList& ids, const QXSearchProgress& callback) {
  if (ids.Count() == 0) return;
  const QXDataBase* z = Zones->Find(zone);
  QXZoneReadLock read(z ? z->Folder : std::string());
  if (z && read.Acquire(kReadLockWaitMs, SearchZoneWait(callback)) != QR_OK) return;
  QXConnectionHolder conn(*kernel_, kernel_->Connect(zone));
  if (conn) ActualizeOn(conn.get(), ids, callback);
}

int QXDataModule::ActualizeOn(int zone_conn, TIDList& ids, const QXSearchProgress& callback) {
  if (ids.Count() == 0) return QR_OK;
  bool one_by_one = ids.Count() <= kActualizeOneByOne;
  if (one_by_one && ids.Count() > kActualizeAlwaysOneByOne) {
    QXSetHolder count(*this, KernelCommand(kKindStoreCount, zone_conn).Set);
    if (count && int64_t{ids.Count()} * kActualizeEntriesPerLookup >= count->Result) one_by_one = false;
  }
  if (one_by_one) {
    std::vector<uint32_t> copy;
    copy.swap(ids.Entries());
    std::unordered_set<uint32_t> kept_ids;
    for (size_t i = 0; i < copy.size(); ++i) {
      const uint32_t id = copy[i] & kIdMask;
      if (kept_ids.count(id)) continue;  // an id is looked up once
      const QXKernelAnswer answer = KernelCommand(kKindIsActive, zone_conn, std::to_string(id));
      QXSetHolder a(*this, answer.Set);
      // An entry the store cannot read is no inactive document.
      if (IsZoneFailure(answer.Status)) return answer.Status;
      if (a && a->IDs && a->IDs->Count() > 0) {
        kept_ids.insert(id);
        ids.Add(copy[i]);
      }
      a.reset();
      if (i % 100 == 0 && callback) callback(static_cast<int>(i), "Actualize");
    }
    return QR_OK;
  }
  // Many ids: the store's active ids once, instead of one lookup each.
  const QXKernelAnswer answer = KernelCommand(kKindActiveIds, zone_conn);
  QXSetHolder active(*this, answer.Set);
  if (IsZoneFailure(answer.Status)) return answer.Status;
  if (!active || !active->IDs) return QR_OK;
  uint32_t last = 0;
  for (uint32_t e : active->IDs->Entries()) last = std::max(last, e & kIdMask);
  std::vector<bool> is_active(size_t{last} + 1, false);
  for (uint32_t e : active->IDs->Entries()) is_active[e & kIdMask] = true;
  active.reset();
  std::vector<uint32_t> copy;
  copy.swap(ids.Entries());
  std::vector<bool> added(is_active.size(), false);
  for (size_t i = 0; i < copy.size(); ++i) {
    const uint32_t id = copy[i] & kIdMask;
    if (id < is_active.size() && is_active[id] && !added[id]) {
      added[id] = true;
      ids.Add(copy[i]);
    }
    if (i % 100 == 0 && callback) callback(static_cast<int>(i), "Actualize");
  }
  return QR_OK;
}

int QXDataModule::VerifyPhrases(int zone_conn, QXSubjectArea* area, QXQueryProxy* proxy,
                                const QXSearchProgress& callback) {
  // Which documents a phrase can still change: with the phrase only ever
  // asked for (never under NOT), only those the plan would return at all.
  std::vector<bool> in_results;
  bool have_results = false;
  auto results_filter = [&]() -> const std::vector<bool>& {
    if (!have_results) {
      proxy->Evaluate();
      for (uint32_t e : proxy->Results.Entries()) {
        const uint32_t id = e & kIdMask;
        if (id >= in_results.size()) in_results.resize(id + 1, false);
        in_results[id] = true;
      }
      have_results = true;
    }
    return in_results;
  };
  // Negated phrases are checked first, each against every document: the
  // trial evaluation that spares the other phrases work must not remove a
  // document through a negated phrase whose words are only near each other.
  std::vector<int> order;
  std::vector<bool> negated_term(static_cast<size_t>(proxy->Count()), false);
  for (int wi = 0; wi < proxy->Count(); ++wi) {
    negated_term[static_cast<size_t>(wi)] = TermNegated(proxy->Translator.IndexPlan, wi);
    if (negated_term[static_cast<size_t>(wi)]) order.push_back(wi);
  }
  for (int wi = 0; wi < proxy->Count(); ++wi)
    if (!negated_term[static_cast<size_t>(wi)]) order.push_back(wi);
  // The view of the stored texts, made when the first phrase has a document
  // to check.
  const QXDataBase* zone = Zones->Find(proxy->ZoneName);
  std::unique_ptr<QXStoreView> view;
  std::unique_ptr<phrasefilter::Reader> filter;  // the zone's phrase filters
  bool view_tried = false;
  bool stop = false;
  int checked = 0;
  for (const int wi : order) {
    if (stop) break;
    QXQueryWord* w = proxy->Items(wi);
    if (w->Kind != kWordPhrase || w->Name == "EX" || w->Ignored) continue;
    w->HitAt.clear();  // of this search's reading alone
    const bool negated = negated_term[static_cast<size_t>(wi)];
    const auto& entries = w->IDs.Entries();
    // 1: the entry stays. Those that cannot reach the result either way are
    // not checked.
    std::vector<char> keep(entries.size(), 1);
    std::vector<size_t> todo;
    for (size_t j = 0; j < entries.size(); ++j) {
      if (!negated) {
        const auto& r = results_filter();
        const uint32_t id = entries[j] & kIdMask;
        if (id >= r.size() || !r[id]) continue;
      }
      todo.push_back(j);
    }
    if (!todo.empty() && !view_tried) {
      view_tried = true;
      // The process's first phrase check reads by calls, the later ones
      // through the store's kept mappings: a fresh process (a search run
      // from the command line) reads each text once and never comes back,
      // and there its first touches of mapped pages cost more than the
      // copies; a resident one finds the pages it touched mapped still.
      static std::atomic<bool> checked_before{false};
      const bool map = checked_before.exchange(true, std::memory_order_relaxed);
      if (zone) view = std::make_unique<QXStoreView>(zone->Folder, map);
      if (view && !view->IsOpen()) {
        // A store whose index is there and cannot be read answers nothing
        // through the kernel either.
        if (const int failure = view->Failure()) return failure;
        view.reset();
      }
      if (view) filter = std::make_unique<phrasefilter::Reader>(zone->Folder);
    }
    if (view) {
      stop = !CheckPhraseTexts(*view, filter.get(), area, proxy, w, todo, keep, callback, checked);
      // A text the store should hold and does not, or cannot give: the
      // answer would miss documents (or keep wrong ones).
      if (const int failure = view->Check()) return failure;
    } else {
      for (const size_t j : todo) {
        if (checked++ % 10 == 0 && callback && callback(checked, "Fulltext") == QR_CANCELLED) {
          stop = true;
          break;
        }
        int status = QR_OK;
        keep[j] = PhraseInStoredField(zone_conn, area, proxy, w, entries[j] & kIdMask, status) ? 1 : 0;
        if (status != QR_OK) return status;
      }
    }
    std::vector<uint32_t> kept;
    kept.reserve(entries.size());
    for (size_t j = 0; j < entries.size(); ++j)
      if (keep[j]) kept.push_back(entries[j]);
    w->IDs.Entries() = std::move(kept);
    have_results = false;
    in_results.clear();
  }
  return QR_OK;
}

bool QXDataModule::PhraseInStoredField(int zone_conn, QXSubjectArea* area, QXQueryProxy* proxy, const QXQueryWord* w,
                                       uint32_t id, int& status) {
  bool found = false;
  const QXKernelAnswer answer = KernelCommand(kKindDocumentField, zone_conn, std::to_string(id), w->Name);
  QXSetHolder a(*this, answer.Set);
  status = IsZoneFailure(answer.Status) ? answer.Status : QR_OK;
  if (a && a->RData) {
    // Every text of the field the document holds (a message has one per
    // body part), as its words were indexed from each.
    std::vector<const QXRecString*> texts;
    for (const QXRecString* f : *a->RData)
      if (f && f->Name == w->Name) texts.push_back(f);
    if (texts.empty() && a->RData->Count() > 0) texts.push_back(a->RData->Items(0));
    QXTextProcessor finder(area, proxy);
    for (const QXRecString* f : texts) {
      if (!f->Value.empty() && finder.HasPhrase(f->Value, w)) {
        found = true;
        break;
      }
    }
  }
  return found;
}

bool QXDataModule::CheckPhraseTexts(const QXStoreView& view, const phrasefilter::Reader* filter, QXSubjectArea* area,
                                    QXQueryProxy* proxy, QXQueryWord* w, const std::vector<size_t>& todo,
                                    std::vector<char>& keep, const QXSearchProgress& callback, int& checked) {
  // The field as the store selects it by name.
  int rid = 0, iid = 0;
  uint32_t flags = 0;
  if (const QXRecString* def = area->Recs.Find(w->Name)) {
    rid = def->RID;
    iid = def->IID;
    flags = static_cast<uint32_t>(def->Flags);
  }
  // The phrase's word pairs: a text whose filter lacks one of them is not
  // read (Qxphrasefilter.h).
  std::vector<uint64_t> pairs;
  phrasefilter::Header text_of;
  const bool filtered = filter && filter->IsOpen() && QXTextProcessor(area, proxy).PhrasePairs(w, pairs);
  if (filtered) {
    text_of.rid = static_cast<uint16_t>(rid);
    text_of.iid = static_cast<uint16_t>(iid);
    text_of.flags = flags;
    text_of.fingerprint = phrasefilter::BreakerFingerprint(area);
  }
  const auto& entries = w->IDs.Entries();
  // The most relevant candidates first, so that a search stopped midway has
  // checked its first page.
  std::vector<size_t> items(todo);
  std::stable_sort(items.begin(), items.end(),
                   [&](size_t a, size_t b) { return (entries[a] >> 24) > (entries[b] >> 24); });

  // The calling thread starts alone (short texts are not worth a thread
  // each, and their sizes are only known once read); when it has read
  // kSoloBytes of text and candidates are left, helper threads join. Every
  // thread takes the next candidate until none is left; the calling thread
  // alone runs the callback (every 10 candidates) and the window messages.
  // A thread's failure stops every thread and comes back to the caller.
  QXWorkQueue queue(items.size());
  std::atomic<uint64_t> bytes_read{0};
  // Where a candidate holds the phrase: kInFirstText, kInLaterText or 0.
  constexpr char kInFirstText = 1, kInLaterText = 2;
  std::vector<char> found(items.size(), 0);
  std::vector<uint64_t> hit_at(items.size(), 0);  // where found in the first text, the first hit's offset
  constexpr uint64_t kPieceBytes = 256 * 1024;
  // Each thread reads the texts into its own buffer, a long one in pieces
  // (kPieceBytes): the buffer grows past a piece only for a piece with no
  // place to end, its memory is read again and again, and a hit early in a
  // text ends its reading.
  auto check = [&](QXTextProcessor& finder, plat::LargeMemory& buffer, size_t k) {
    // A text the store cannot give, or an empty one, holds no phrase.
    const uint32_t id = entries[items[k]] & kIdMask;
    QXStoreView::TextPlace place;
    phrasefilter::Reader::Entry entry;
    std::vector<char> may;
    QXTextProcessor::HitStarts starts;
    bool segmented = false;
    // The filter tells of the document's first text of the field alone.
    bool first_lacks = false;
    if (filtered && filter->Find(id, text_of, entry)) {
      // The entry tells where its text lay: where the record there is
      // still that field's, it is the text (see QXStoreView::RecordText),
      // and the document's chain is not walked, neither for the filter nor
      // for the text's reading. Else the chain says where the text lies,
      // and the entry is taken only when it names that place.
      const phrasefilter::Header& made = entry.header;
      bool same = view.RecordText(made.chunk, made.at, made.length, rid, iid, flags, place);
      if (!same) {
        std::string_view none;
        uint64_t total = 0;
        same = view.FieldText(id, rid, iid, flags, 0, 0, buffer, none, total, &place) && place.chunk &&
               view.ChunkNumber(place) == made.chunk && place.at == made.at && place.length == made.length;
      }
      // A long text's segments tell where the phrase's first two words may
      // stand together: a hit begins only there (none: the text cannot hold
      // the phrase), and the reading passes over the rest.
      uint32_t shift = 0;
      if (same && filter->Lacks(entry, pairs)) {
        first_lacks = true;
      } else if (same && filter->PairSegments(entry, pairs.front(), may, shift)) {
        first_lacks = std::find(may.begin(), may.end(), 1) == may.end();
        starts.first = [&may, shift](uint64_t at) {
          for (uint64_t s = at >> shift; s < may.size(); ++s)
            if (may[s]) return std::max(at, s << shift);
          return UINT64_MAX;
        };
        starts.least_gap = kPieceBytes / 8;
        starts.lead_in = 4096;
        segmented = true;
      }
    }
    const auto read = [&](uint64_t from, uint64_t max, std::string_view& piece, uint64_t& total) {
      // The buffer is a whole piece from the thread's first text on: grown
      // by doubling from a short text's size it was mapped, touched and
      // unmapped two or three times over, and each unmapping of a process
      // with helper threads interrupts every processor they run on. (When
      // the memory cannot be had here, the read asks for what it needs.)
      if (buffer.size() < kPieceBytes) buffer.Allocate(kPieceBytes);
      // The first piece finds where the text lies, the others read on there.
      const bool got = place.chunk ? view.ReadText(place, from, max, buffer, piece)
                                   : view.FieldText(id, rid, iid, flags, from, max, buffer, piece, total, &place);
      if (!got) return false;
      if (place.chunk) total = place.length;
      bytes_read.fetch_add(piece.size(), std::memory_order_relaxed);
      return true;
    };
    found[k] = 0;
    if (!first_lacks && finder.HasPhraseInPieces(read, w, kPieceBytes, segmented ? &starts : nullptr)) {
      found[k] = kInFirstText;
      hit_at[k] = finder.PhraseHitAt();
    }
    // The document's further texts of the field (a message's later body
    // parts, whose words the index holds as well), each read alike without
    // a filter, from the record after the text before it on (the reading
    // or the filter's check placed the first one).
    for (QXStoreView::TextPlace next; !found[k] && view.NextFieldText(id, place, rid, iid, flags, next);) {
      place = next;
      if (place.chunk && finder.HasPhraseInPieces(read, w, kPieceBytes, nullptr)) found[k] = kInLaterText;
    }
    queue.Finished();
  };
  constexpr uint64_t kSoloBytes = 512 * 1024;
  constexpr size_t kItemsPerThread = 8;
  std::vector<std::unique_ptr<QXWordsAdapter>> breakers;
  const auto helper = [&](size_t i) {
    QXTextProcessor finder(area, proxy, breakers[i].get());
    ThreadBuffer buffer;
    for (size_t k; queue.Next(k);) check(finder, buffer.memory, k);
  };
  // The first call comes before any candidate is checked, as the checks
  // went one by one: a stop at once keeps every candidate.
  if (callback && callback(checked, "Fulltext") == QR_CANCELLED) return false;
  bool cancelled = false;
  QXTextProcessor own_finder(area, proxy);
  ThreadBuffer own_buffer;
  size_t reported = 10;
  const auto own = [&](bool solo) {
    for (size_t k;;) {
      const size_t now = queue.FinishedCount();
      if (callback && now >= reported) {
        reported = now + 10;
        if (callback(checked + static_cast<int>(now), "Fulltext") == QR_CANCELLED) {
          cancelled = true;
          queue.Stop();
          break;
        }
      }
      if (solo && bytes_read.load(std::memory_order_relaxed) >= kSoloBytes) break;
      if (!queue.Next(k)) break;
      check(own_finder, own_buffer.memory, k);
    }
  };
  queue.Run(0, nullptr, [&] { own(true); });
  const size_t left = queue.Left();
  if (!queue.Stopped() && left > 0) {
    // Four threads at most: more read no faster (they wait for each other
    // on the page cache and the process's memory map) and take a slow
    // helper's candidates last.
    constexpr size_t kMaxThreads = 4;
    const size_t threads = std::min({static_cast<size_t>(plat::cpu::UsableCpuCount()), kMaxThreads,
                                     (left + kItemsPerThread - 1) / kItemsPerThread});
    for (size_t i = 1; i < threads; ++i) breakers.push_back(area->WordBreaker->Clone());
    PhraseHelpersRan += queue.Run(breakers.size(), helper, [&] { own(false); });
  }
  queue.RethrowFailure();
  checked += static_cast<int>(queue.FinishedCount());
  // A candidate not checked (the search was stopped) stays.
  const size_t taken = queue.Taken();
  for (size_t k = 0; k < items.size(); ++k) {
    if (k < taken || !cancelled) keep[items[k]] = found[k] ? 1 : 0;
    if (proxy->NotePhraseHits && k < taken && found[k] == kInFirstText) w->HitAt[entries[items[k]] & kIdMask] = hit_at[k];
  }
  return !cancelled;
}

int QXDataModule::SelectRange(const std::string& zone, QXQueryWord* word) {
  QXDataBase* z = Zones->Find(zone);
  if (!z || !word) return QR_OK;
  std::string low, high;
  if (!SplitRangeValue(word->Value, low, high)) return QR_OK;
  QXZoneReadLock read(z->Folder);
  if (read.Acquire() != QR_OK) return QR_OK;
  QXStorageIndexAdapter indexes(z->Folder);
  const int r = indexes.SelectRange(word->Name, low, high, word->IDs);
  return r == kStatusZoneDamaged || r == kStatusReadFailed ? r : QR_OK;
}

int QXDataModule::CheckSortIndex(const std::string& zone, const std::string& field) {
  QXDataBase* z = Zones->Find(zone);
  if (!z || !plat::path::IsPlainName(field)) return QR_OK;
  QXZoneReadLock read(z->Folder);
  if (read.Acquire() != QR_OK) return QR_OK;
  // Both files whole: a key changed in place would not change this order,
  // but the index is then not what its save wrote.
  return QXStorageIndex(field, z->Folder).Verify(true);
}

int QXDataModule::SortByIndex(const std::string& zone, TIDList& ids, const std::string& field, bool descending) {
  QXDataBase* z = Zones->Find(zone);
  if (!z) return QR_OK;
  int status = QR_OK;
  {
    QXZoneReadLock read(z->Folder);
    if (read.Acquire() != QR_OK) return QR_OK;
    QXStorageIndexAdapter indexes(z->Folder);
    QXStorageIndex* index = plat::path::IsPlainName(field) ? indexes.AddIndex(field) : nullptr;
    status = index ? index->Verify(false) : QR_OK;
    if (status == QR_OK) {
      if (index && index->SortIds(ids) && descending && ids.Count() > 0)
        std::reverse(ids.Entries().begin(), ids.Entries().end());
      return QR_OK;
    }
  }
  // A sort index that is not what its last save wrote would order the
  // results wrongly: the stored values order them.
  SortByFieldValues(zone, ids, field, descending, nullptr);
  return status;
}

void QXDataModule::SortByFieldValues(const std::string& zone, TIDList& ids, const std::string& field, bool descending,
                                     const QXSearchProgress& callback) {
  if (field == "NOTHING") return;
  const QXDataBase* z = Zones->Find(zone);
  QXZoneReadLock read(z ? z->Folder : std::string());
  if (z && read.Acquire(kReadLockWaitMs, SearchZoneWait(callback)) != QR_OK) return;
  QXConnectionHolder conn(*kernel_, kernel_->Connect(zone));
  if (!conn) return;
  // Entries move whole: a document keeps its relevance byte.
  struct Keyed {
    std::string key;
    uint32_t entry;
  };
  std::vector<Keyed> keyed;
  std::vector<uint32_t> unreadable;
  const auto& entries = ids.Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t id = entries[i] & kIdMask;
    QXSetHolder a(*this, KernelCommand(kKindDocumentField, conn.get(), std::to_string(id), field).Set);
    // A document without the field, or whose field cannot be read, is
    // kept: after the sorted ones, in its own order.
    if (a && a->RData && a->RData->Count() > 0) keyed.push_back({a->RData->Items(0)->Value, entries[i]});
    else unreadable.push_back(entries[i]);
    a.reset();
    if (i % 20 == 0 && callback && callback(static_cast<int>(i), "Sorting") != 1) return;
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return NaturalCompare(a.key, b.key) < 0; });
  if (descending) std::reverse(keyed.begin(), keyed.end());
  ids.Clear();
  for (const auto& k : keyed) ids.Add(k.entry);
  for (uint32_t e : unreadable) ids.Add(e);
}

int QXDataModule::GetDocumentFile(const std::string& zone, int id, std::string& path, QXDataSetList& sets) {
  QXDataBase* z = Zones->Find(zone);
  if (!z) return 0;
  QXZoneReadLock read(z->Folder);
  if (read.Acquire() != QR_OK) return 0;
  QXConnectionHolder kc(*kernel_, kernel_->Connect("Kernel"));
  QXConnectionHolder zc(*kernel_, kc ? kernel_->Connect(zone) : 0);
  if (!kc || !zc) return 0;
  QXSetHolder dd(*this, KernelCommand(kKindDocumentChain, zc.get(), std::to_string(id)).Set);
  if (!dd) return 0;
  std::string chain = dd->RData && dd->RData->Count() > 0 ? dd->RData->Items(0)->Value : std::string();
  dd.reset();
  QXDataSources config(z->Folder);
  path.clear();
  std::string source;
  bool have_handler = false, handler_container = false;
  for (std::string given; CutChainHop(chain, source, path); given = path) {
    path = ResolveHopPath(path, given);
    // A hop that cannot be followed leaves no file of the document: the
    // path would name its container instead.
    if (StopRequested.load()) return 0;
    if (DataSources->GetSourceKind(source) != kSourceConverter) {
      QXSetHolder a(*this, KernelCommand(kKindListDescs, kc.get(), source, std::string(kDescriptorRequest), path).Set);
      if (!a) return 0;
      // The caller's list owns the answer from here on.
      QXDataSet* answer = a.release();
      sets.push_back(answer);
      path = answer->FieldText("Desc");
      // An answer that names no file gave nothing out.
      if (path.empty()) return 0;
      const QXObject* h = config.FindSourceForType(answer->FieldText("Type"));
      have_handler = h != nullptr;
      handler_container = h && (h->Flags & kTypeContainer);
    } else {
      have_handler = true;
      handler_container = false;
    }
    if (!((!have_handler || handler_container) && !chain.empty())) break;
  }
  return 1;
}
