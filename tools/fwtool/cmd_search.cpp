// fwtool search: runs a query in a zone the way the results browser does
// (search, rank, sort: search_steps.h) and prints the results, optionally
// with the excerpt of each document and its hits marked. Texts are printed
// in UTF-8.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <vector>
#include <cstdio>
#include <string>

#include "core/Qxchain.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "core/Qxzonelock.h"
#include "core/Qxzonestatus.h"
#include "core/Storage.h"
#include "core/Storeview.h"
#include "platform/cp1251.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxresults.h"
#include "search/Qxtextproc.h"
#include "search/Qxzonewriter.h"
#include "tools/fwtool/fwtool.h"
#include "tools/fwtool/search_steps.h"
#include "tools/fwtool/status.h"

namespace {

// Marks around a hit in an excerpt.
constexpr const char* kHitStart = "[[";
constexpr const char* kHitEnd = "]]";

std::string Utf8(const std::string& cp1251) { return plat::Cp1251ToUtf8(cp1251); }

// The field of a stored document; empty when it has none.
std::string StoredField(QXDataModule& dm, int zone_conn, uint32_t id, const std::string& field) {
  const QXSetHolder set(dm, dm.KernelCommand(kKindDocumentField, zone_conn, std::to_string(id), field).Set);
  std::string v;
  if (set && set->RData && set->RData->Count() > 0) v = set->RData->Items(0)->Value;
  return v;
}

// The pieces a long stored text is read in for its excerpt: the text is read
// up to a little past its first hit, then a window around that hit.
constexpr uint64_t kExcerptPiece = 64 * 1024;

// The TXT texts of a stored document in turn (a message has one per body
// part), each in pieces: from the store where they lie (a long text is
// read only where the excerpt needs it), else all read whole through the
// kernel. A reader lives as long as this.
class DocumentTexts {
 public:
  DocumentTexts(QXDataModule& dm, int zone_conn, const QXStoreView* view, const QXRecString* def,
                plat::LargeMemory& buffer, uint32_t id)
      : dm_(dm), zone_conn_(zone_conn), view_(view), def_(def), buffer_(buffer), id_(id) {}

  // The reader of text k, once text k - 1's was asked for; false when the
  // document holds no text k (text 0 of a document without one reads as
  // empty).
  bool Reader(size_t k, QXTextProcessor::PieceReader& read) {
    if (!whole_ && view_ && def_) {
      if (k == 0 && places_.empty()) places_.push_back(Place{});
      if (k > 0 && k <= places_.size() && Locate(k - 1)) {
        Place next;
        next.located = view_->NextFieldText(id_, places_[k - 1].at, def_->RID, def_->IID,
                                            static_cast<uint32_t>(def_->Flags), next.at);
        if (!next.located) return false;  // no more, or a failure the view keeps
        places_.resize(k);
        places_.push_back(next);
      }
      if (k >= places_.size()) return false;
      read = [this, k](uint64_t from, uint64_t max, std::string_view& piece, uint64_t& total) {
        piece = {};
        total = 0;
        if (!whole_) {
          Place& p = places_[k];
          if (p.located) {
            if (!p.at.chunk) return true;  // an empty text
            total = p.at.length;
            return view_->ReadText(p.at, from, max, buffer_, piece);
          }
          // The first piece finds where the text lies, the others read on
          // there.
          if (view_->FieldText(id_, def_->RID, def_->IID, static_cast<uint32_t>(def_->Flags), from, max, buffer_,
                               piece, total, &p.at)) {
            p.located = true;
            return true;
          }
          // A record the store should hold and cannot give ends the
          // search: no row is printed without it.
          if (view_->Failure()) return false;
          whole_ = true;
        }
        return Copied(k, from, piece, total);
      };
      return true;
    }
    whole_ = true;
    Copy();
    if (k > 0 && k >= copies_.size()) return false;
    read = [this, k](uint64_t from, uint64_t, std::string_view& piece, uint64_t& total) {
      return Copied(k, from, piece, total);
    };
    return true;
  }

 private:
  struct Place {
    QXStoreView::TextPlace at;
    bool located = false;
  };
  // Finds where text k lies when its reading has not yet.
  bool Locate(size_t k) {
    Place& p = places_[k];
    if (p.located) return true;
    std::string_view none;
    uint64_t total = 0;
    p.located = view_->FieldText(id_, def_->RID, def_->IID, static_cast<uint32_t>(def_->Flags), 0, 0, buffer_, none,
                                 total, &p.at);
    return p.located;
  }
  void Copy() {
    if (copied_) return;
    copied_ = true;
    const QXSetHolder set(dm_, dm_.KernelCommand(kKindDocumentField, zone_conn_, std::to_string(id_), "TXT").Set);
    if (set && set->RData)
      for (const QXRecString* f : *set->RData)
        if (f && f->Name == "TXT") copies_.push_back(f->Value);
  }
  bool Copied(size_t k, uint64_t from, std::string_view& piece, uint64_t& total) {
    Copy();
    const std::string_view text = k < copies_.size() ? std::string_view(copies_[k]) : std::string_view();
    total = text.size();
    piece = text.substr(static_cast<size_t>(std::min<uint64_t>(from, text.size())));
    return true;
  }

  QXDataModule& dm_;
  int zone_conn_;
  const QXStoreView* view_;
  const QXRecString* def_;
  plat::LargeMemory& buffer_;
  uint32_t id_;
  std::vector<Place> places_;
  bool whole_ = false;
  bool copied_ = false;
  std::vector<std::string> copies_;
};

// The text around the first hit with every hit in it marked, or the
// document's description when the text holds no hit. As in the results
// list: one first-hit step on the whole text places the excerpt (read in
// pieces, only as far as that hit), and a second finder marks the hits
// inside the excerpt alone. A query of one phrase gives the place of its
// first hit, where the phrase check found it in the same text (id's; of an
// expanded phrase, where it found it in the text field): the text is then
// read only around it. A text that cannot be read gives the
// description of an empty text. A document of several texts shows the
// first one that holds a hit, the description of its first text when none
// does.
std::string Excerpt(QXSubjectArea* area, QXQueryProxy& proxy, uint32_t id, DocumentTexts& texts) {
  QXTextProcessor finder(area, &proxy);
  const uint64_t* known = nullptr;
  if (const QXQueryWord* phrase = finder.SolePhrase("TXT,EX"); phrase && (phrase->Name == "TXT" || phrase->Name == "EX")) {
    const auto it = phrase->HitAt.find(id);
    if (it != phrase->HitAt.end()) known = &it->second;
  }
  std::string excerpt;
  QXTextProcessor::PieceReader read;
  texts.Reader(0, read);
  int found = finder.ExcerptInPieces(read, "TXT,EX", 2, kExcerptPiece, excerpt, known);
  if (found < 0) return finder.GetDescription();
  for (size_t k = 1; found == 0 && texts.Reader(k, read); ++k) {
    uint64_t hit = 0;
    int length = 0;
    if (finder.FirstHitInPieces(read, "TXT,EX", kExcerptPiece, hit, length) != 1) continue;
    std::string around;
    if (finder.ExcerptInPieces(read, "TXT,EX", 2, kExcerptPiece, around, &hit) != 1) break;
    excerpt = std::move(around);
    found = 1;
  }
  if (found == 0) return excerpt;
  QXTextProcessor marks(area, &proxy);
  marks.SetText(excerpt, "TXT,EX");
  while (!marks.Done) marks.FindAllHits();
  std::string out;
  size_t from = 0;
  for (const QXTextBlock* h : marks) {
    if (h->Length <= 0 || h->Position < 0 || static_cast<size_t>(h->Position) < from) continue;
    const size_t at = static_cast<size_t>(h->Position);
    if (at >= excerpt.size()) continue;
    const size_t len = std::min(excerpt.size() - at, static_cast<size_t>(h->Length));
    out += excerpt.substr(from, at - from) + kHitStart + excerpt.substr(at, len) + kHitEnd;
    from = at + len;
  }
  out += excerpt.substr(from);
  return out;
}

int SearchOnce(QXDataModule& dm, QXDataBase* zone, QXSubjectArea* area, const std::string& text,
               const std::string& sort_field, int limit, bool excerpts, bool shown_view, bool text_only);

// The fields of the zone's records, for a message that names a wrong one.
std::string FieldNames(QXSubjectArea* area) {
  std::string names;
  for (const QXRecString* r : area->Recs) {
    if (r->Name == "DD" || r->Name == "KEY" || r->Name == "SCHEMA") continue;
    names += (names.empty() ? "" : ", ") + r->Name;
  }
  return names;
}

int RunSearchCommand(const FwArgs& a) {
  if (a.size() < 2) return FwUsage("search");
  std::string sort_field;
  int limit = 10;
  bool excerpts = false;
  bool shown_view = false;
  bool text_only = false;
  int repeat = 0;
  for (size_t i = 2; i < a.size(); ++i) {
    if (a[i] == "--excerpts") excerpts = true;
    else if (a[i] == "--view") shown_view = true;
    else if (a[i] == "--text-only") text_only = true;
    else if (a[i] == "--repeat" && i + 1 < a.size()) repeat = StrToIntDef(a[++i], -1);
    else if (a[i] == "--sort" && i + 1 < a.size()) sort_field = a[++i];
    else if (a[i] == "--limit" && i + 1 < a.size()) limit = StrToIntDef(a[++i], -1);
    else return FwUsage("search");
  }
  if (limit < 0 || repeat < 0) return FwUsage("search");
  // A search never throttles: no CPU sampler, and the run is one thread
  // (a phrase's candidates are checked on helper threads).
  QXDataModule dm(DefaultKernelConfig(), false);
  TheDataModule = &dm;
  FwZone found;
  if (!FwFindZone(dm, a[0], "search", found)) {
    TheDataModule = nullptr;
    return 1;
  }
  QXDataBase* zone = found.Zone;
  QXSubjectArea* area = found.Area;
  const std::string sort_name = !sort_field.empty() && sort_field[0] == '-' ? sort_field.substr(1) : sort_field;
  if (!sort_field.empty() && !area->Recs.Find(sort_name)) {
    std::fprintf(stderr, "fwtool search: --sort names the unknown field '%s' (fields: %s)\n", sort_name.c_str(),
                 FieldNames(area).c_str());
    TheDataModule = nullptr;
    return 2;
  }
  if (repeat > 0) {
    // Timing: the whole search and its first page (with excerpts when asked)
    // run repeat times in this process; the median goes to stderr.
    std::vector<double> ms;
    const int saved = dup(1);
    FILE* null = std::fopen("/dev/null", "w");
    if (saved < 0 || !null) {
      std::fprintf(stderr, "fwtool search: cannot set up the timing runs\n");
      if (null) std::fclose(null);
      if (saved >= 0) close(saved);
      return 1;
    }
    for (int i = 0; i < repeat; ++i) {
      std::fflush(stdout);
      dup2(fileno(null), 1);
      const auto t0 = std::chrono::steady_clock::now();
      SearchOnce(dm, zone, area, a[1], sort_field, limit, excerpts, shown_view, text_only);
      std::fflush(stdout);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      dup2(saved, 1);
    }
    std::fclose(null);
    close(saved);
    std::sort(ms.begin(), ms.end());
    std::fprintf(stderr, "median %.2f ms over %d runs\n", ms[ms.size() / 2], repeat);
  }
  const int r = SearchOnce(dm, zone, area, a[1], sort_field, limit, excerpts, shown_view, text_only);
  TheDataModule = nullptr;
  return r;
}

int SearchOnce(QXDataModule& dm, QXDataBase* zone, QXSubjectArea* area, const std::string& text,
               const std::string& sort_field, int limit, bool excerpts, bool shown_view, bool text_only) {
  {
    // A field the zone's records do not have would silently find nothing.
    // The query is typed in the terminal's UTF-8; the engine speaks
    // Windows-1251.
    QXQueryProxy parsed("QueryProxy", area, plat::IsValidUtf8(text) ? plat::QueryUtf8ToCp1251(text) : text);
    if (parsed.Status == QR_OK) {
      for (const QXQueryWord* w : parsed) {
        if (w->Name.empty() || w->Name == "EX" || area->Recs.Find(w->Name)) continue;
        std::printf("status %d\n", QR_BAD_QUERY);
        std::fprintf(stderr, "fwtool search: the query names the unknown field '%s' (fields: %s)\n",
                     Utf8(w->Name).c_str(), FieldNames(area).c_str());
        return 1;
      }
    }
  }
  QXSearchResults results("QueryProxy");
  QXQueryProxy& proxy = results.Proxy();
  // The excerpt of a query of one phrase starts where the check found it.
  proxy.NotePhraseHits = excerpts;
  // The search and the records it prints are read from one committed state,
  // and the readers' lock is let go before anything is printed: output
  // that waits on a pipe (a pager left open) must not keep the zone's
  // writer out.
  std::string out;
  int status = 0;
  {
    QXZoneReadLock read(zone->Folder);
    status = FwShareZone(read, *zone, "search");
    // The zone's files as its last commit left them, before the connection
    // opens the store.
    std::string why;
    if (status == QR_OK && !(zone->Flags & kZoneExternal)) status = StoreCheck(zone->Folder, false, why);
    // One connection serves the run and the printed records.
    const QXConnectionHolder zc(*TheKernel, status == QR_OK ? TheKernel->Connect(zone->Name) : 0);
    if (status == QR_OK) status = FwRunSearch(dm, FwZone{zone, area}, text, sort_field, -1, std::string(), results, zc.get(),
                                             text_only);
    if (status == QR_OK) {
      out = "total " + std::to_string(results.Count()) + "\n";
      const int shown = std::min(limit, results.Count());
      // The printed fields and the texts of the excerpts are read where the
      // store keeps them; through the kernel when the store cannot be opened
      // or a document's chain cannot be read there (the kernel reports the
      // damage). A field read from the store stays in buffer until the next.
      std::unique_ptr<QXStoreView> view;
      // Kept for the next search of the process (--repeat): fresh memory
      // for every search would cost more than the reads.
      static plat::LargeMemory buffer;
      if (shown > 0) {
        view = std::make_unique<QXStoreView>(zone->Folder);
        if (!view->IsOpen()) view.reset();
      }
      auto field = [&](uint32_t id, const char* name, std::string& copy) -> std::string_view {
        std::string_view value;
        const QXRecString* def = area->Recs.Find(name);
        if (view && def && view->FieldText(id, def->RID, def->IID, static_cast<uint32_t>(def->Flags), buffer, value))
          return value;
        // A record the store should hold and cannot give ends the search
        // below: no row is printed without it.
        if (view && view->Failure()) return {};
        copy = StoredField(dm, zc.get(), id, name);
        return copy;
      };
      const QXRecString* txt_def = area->Recs.Find("TXT");
      // --view: each result as the results window shows it, read over the
      // same connection.
      std::unique_ptr<QXResultReader> reader;
      if (shown_view) reader = std::make_unique<QXResultReader>(dm, zone->Name, zc.get());
      for (const uint32_t e : results.Page(0, shown)) {
        const uint32_t id = e & kIdMask;
        const int relevance = ResultRelevancePercent(e >> 24);
        if (reader) {
          const QXResultView v = reader->Read(id, e >> 24);
          // A record the zone holds and cannot give ends the search: no
          // row is printed without it.
          if (!v.Loaded && IsZoneFailure(v.Status)) {
            status = v.Status;
            break;
          }
          out += std::to_string(v.RelevancePercent) + "\t" + FwEscapeControls(Utf8(v.Title), true) + "\t" +
                 FwEscapeControls(Utf8(v.Folder), true) + "\t" + FwEscapeControls(v.LinkTarget, true) + "\n";
          continue;
        }
        std::string copy, source, path;
        std::string chain(field(id, "DD", copy));
        CutChainHop(chain, source, path);
        // A file name may hold any byte but "/" and NUL: it is escaped, so
        // each result stays one line and nothing reaches the terminal as a
        // control.
        out += std::to_string(relevance) + "\t" + FwEscapeControls(path, true) + "\t" +
               FwEscapeControls(Utf8(std::string(field(id, "NAME", copy))), true) + "\n";
        // The excerpt is the document's own text: escaped like the name.
        if (excerpts) {
          DocumentTexts texts(dm, zc.get(), view.get(), txt_def, buffer, id);
          out += "\t" + FwEscapeControls(Utf8(Excerpt(area, proxy, id, texts)), true) + "\n";
        }
        if (view && view->Failure()) break;
      }
      if (status == QR_OK && view && view->Check()) status = view->Failure();
    }
  }
  std::printf("status %d\n", status);
  if (status != QR_OK) {
    std::fprintf(stderr, "fwtool search: %s\n", FwSearchFailureText(dm, *zone, status, proxy).c_str());
    return 1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// The query language, as "fwtool search --help" shows it (README.md holds
// the same text).
constexpr const char* kSearchHelp =
    "Prints \"status 1\" and \"total N\", then one line per result: relevance (1-100), path and\n"
    "name (the subject of a message). --sort orders by a field (-FIELD: descending), --limit\n"
    "shows N results (default 10), --excerpts adds the text around the hits, marked [[ ]].\n"
    "--view prints each result as the results window shows it instead: relevance, title,\n"
    "folder and what its link opens (empty for none). The search follows the query options\n"
    "of the program (Options, Index Engine, Queries) as the results window does: \"Expand\n"
    "queries automatically\" (on for a new user) looks for a word without a field in the\n"
    "text, the name and a message's subject, sender and recipients (EX below);\n"
    "--text-only looks for it in the text alone. \"Join query words with OR instead of\n"
    "AND\" makes OR the operator between words written without one.\n"
    "\n"
    "The query language:\n"
    "  budget report           documents with every word (AND between words is implied)\n"
    "  \"annual report\"         a phrase: the words next to each other, in this order;\n"
    "                          inside quotes everything is text: AND, OR, NOT, & | !,\n"
    "                          ( ) and [ ] are words or separators (\"value (if any)\");\n"
    "                          “ ” „ ‟ « » quote as \" does (“annual report”, «отчёт»)\n"
    "  budg*                   a prefix: the words whose stored form (their stem) begins\n"
    "                          with budg, and those stored cut shorter (basi* finds base)\n"
    "  a AND b, a OR b         both words, either word; also & (&&) and | (||)\n"
    "  a NOT b, a !b           a without b; also !!\n"
    "  (draft OR final) AND x  parentheses group\n"
    "  NAME:budget             a field: NAME the file name (or a message's subject),\n"
    "                          FOLDER its folder, DATE its date (2004.03.07), SIZE its size\n"
    "                          in bytes, FROM TO CC SUBJ a message's sender, recipients and\n"
    "                          subject, TXT the text\n"
    "  EX:budget               the word in any of TXT NAME SUBJ FROM TO CC (a document\n"
    "                          found in more of them ranks first); a word without a\n"
    "                          field is searched so while the option \"Expand queries\n"
    "                          automatically\" is on (as it is for a new user), else as\n"
    "                          TXT:budget\n"
    "  NAME:(a b)              the field for every word of the group\n"
    "  NAME:report.doc         a value of several words matches as their phrase\n"
    "  DATE:[2004.01.05 2004.03.31]\n"
    "                          a range, both ends included; also written [low - high]\n"
    "                          and [low-high]\n"
    "Case does not matter. Words are matched by their stem (report also finds reports).\n"
    "Stop words (the, and, of ...) and one-letter words are ignored, also inside a word or\n"
    "a phrase: user's is searched as user, GPL-2 as GPL, v2.6 as v2, \"License Version 2\"\n"
    "as \"License Version\" (it finds License Version 3 too), \"is not supported\" as\n"
    "supported; a query of them alone finds nothing and says so. \"-\" and other\n"
    "punctuation separate words: http-backend is the two words http and backend. A quote\n"
    "left open makes the rest of the query its phrase. The typographic quotation marks of\n"
    "pasted text are quotes as \" is, in any pairing: each opens or closes a phrase. A\n"
    "query that is not valid names the word or sign it cannot take and its character.\n";

FWTOOL_MAIN_COMMAND("search", "search a zone with the query language",
                    "search ZONE 'QUERY' [--sort [-]FIELD] [--limit N] [--excerpts] [--view] [--text-only]\n"
                    "        [--repeat K]   (--repeat: also the median time of K runs on stderr)",
                    kSearchHelp, RunSearchCommand);

}  // namespace
