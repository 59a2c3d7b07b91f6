/*
 * Holds the zone wizard's rules, with no windows involved. WizSwitch turns a page and an event
 * into one switching-table row built by Row. CheckZoneName and CheckIndexFolder turn typed input
 * into a language key. IndexEstimate and StatsRefreshDue give the statistics page its numbers. The
 * type helpers fill or extend the types page's ticked and forced lists and QXMime's Inside list.
 * Nothing here keeps state between calls: each function changes only the lists and configuration
 * it is given.
 */
#include "wizard/Qxwizrules.h"

#include <limits>

#include "core/Qxdatabase.h"
#include "core/Qxfiles.h"
#include "core/Recs.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "search/Qxdsconfig.h"
#include "search/Qxtexts.h"
#include "winbase/Qxlanguage.h"

namespace {

// Compared with a type's Name, which is the source that handles it; this source's Inside list
// names the types read inside its containers.
constexpr const char* kMimeSourceName = "QXMime";

// Every row it makes is known. For example, Row({&save_position, &close}, kWizFoldersPage, 0)
// saves the position, hides the page, clears SimpleMode and then shows page 3. next 0 shows no
// page, and simple -1 leaves SimpleMode as it is.
QXWizStep Row(std::initializer_list<bool QXWizStep::*> flags, int next = 0, int simple = -1) {
  QXWizStep s;
  s.known = true;
  for (bool QXWizStep::*f : flags) s.*f = true;
  s.next_page = next;
  s.simple_mode = simple;
  return s;
}

// Callers pass a type as title, so each list keeps one entry per type whatever source it sits
// under.
bool HasTitle(const QXObjects& list, const std::string& title) { return list.FindByValue(title) != nullptr; }

// The entry of a type under the source that handles it; null when none does.
const QXObject* Handler(QXDataSources& config, const std::string& type) { return config.FindSourceForType(type); }

}  // namespace

// A pair that is not listed falls through to a default row whose known is false, so the button
// does nothing.
QXWizStep WizSwitch(int page, QXWizEvent e, bool running) {
  using E = QXWizEvent;
  // Escape and Cancel share every page's row.
  const bool cancel = e == E::kCancel || e == E::kEscape;
  switch (page) {
    case kWizSelectPage:
      if (e == E::kNext) return Row({&QXWizStep::save_position, &QXWizStep::close}, kWizFoldersPage, 0);
      // The classic path clears SimpleMode; the predefined-places choice sets it and goes to the
      // places page.
      if (e == E::kNextAlternative) return Row({&QXWizStep::save_position, &QXWizStep::close}, kWizPlacesPage, 1);
      // Back on the first page has nothing to go back to, so it closes the wizard the same way
      // Cancel does.
      if (e == E::kBack || cancel)
        return Row({&QXWizStep::stop, &QXWizStep::save_position, &QXWizStep::close, &QXWizStep::finish});
      break;
    case kWizFoldersPage:
      if (e == E::kNext) return Row({&QXWizStep::save_position, &QXWizStep::close}, kWizTypesPage);
      if (e == E::kBack) return Row({&QXWizStep::stop, &QXWizStep::close}, kWizSelectPage);
      if (cancel) return Row({&QXWizStep::stop, &QXWizStep::close, &QXWizStep::finish});
      break;
    case kWizTypesPage:
      if (e == E::kNext) return Row({&QXWizStep::save_position, &QXWizStep::close}, kWizStatsPage);
      // show_first shows the folders page before this page hides.
      if (e == E::kBack) return Row({&QXWizStep::close, &QXWizStep::show_first}, kWizFoldersPage);
      if (cancel) return Row({&QXWizStep::close, &QXWizStep::finish});
      break;
    case kWizStatsPage:
      if (e == E::kNext) return Row({&QXWizStep::save_position, &QXWizStep::close}, kWizCreatePage);
      // Only a preview that is still going is stopped and marks the zone Changed; after a finished
      // preview, Back just hides the page.
      if (e == E::kBack && running) return Row({&QXWizStep::stop, &QXWizStep::changed, &QXWizStep::close}, kWizTypesPage);
      if (e == E::kBack) return Row({&QXWizStep::close}, kWizTypesPage);
      if (cancel) return Row({&QXWizStep::stop, &QXWizStep::close, &QXWizStep::finish});
      break;
    case kWizCreatePage:
      // Create runs first and then finishes; the row has no next page.
      if (e == E::kCreate) return Row({&QXWizStep::run, &QXWizStep::close, &QXWizStep::finish});
      if (e == E::kBack) return Row({&QXWizStep::stop, &QXWizStep::close}, kWizStatsPage);
      if (e == E::kStop || cancel) return Row({&QXWizStep::stop, &QXWizStep::close, &QXWizStep::finish});
      break;
    case kWizPlacesPage:
      if (e == E::kNext) return Row({&QXWizStep::save_position, &QXWizStep::close}, kWizProcessPage);
      // The places page's classic box returns to the select page and clears SimpleMode.
      if (e == E::kNextAlternative) return Row({&QXWizStep::save_position, &QXWizStep::close}, kWizSelectPage, 0);
      if (cancel) return Row({&QXWizStep::close, &QXWizStep::finish});
      break;
    case kWizProcessPage:
      if (e == E::kStarted) return Row({&QXWizStep::run, &QXWizStep::close, &QXWizStep::finish});
      if (e == E::kClose) return Row({&QXWizStep::close, &QXWizStep::finish});
      if (e == E::kStop || cancel) return Row({&QXWizStep::stop, &QXWizStep::close, &QXWizStep::finish});
      break;
    default:
      break;
  }
  return QXWizStep();
}

// ---------------------------------------------------------------------------
// Select page

QXNameCheck CheckZoneName(const std::string& typed, bool is_new, const QXStrings& zone_names) {
  // The checks run on the trimmed text, so "  Docs " is checked as "Docs". Separator and path
  // characters are refused before the empty test, and they go in the plain box.
  const std::string name = TrimText(typed);
  if (name.find_first_of(";,&") != std::string::npos) return {"MSG_FWSELECT_BADNAME", true};
  if (name.find_first_of("\\/:*?<>\"[]|") != std::string::npos) return {"MSG_FWSELECT_BADNAME", true};
  // A zone needs a name: its folder is named after it.
  if (name.empty()) return {"MSG_FMAREA_SELECT", false};
  if (!IsValidZoneName(name)) return {"MSG_FWSELECT_BADNAME", true};
  // Duplicates matter only for a new zone, and case is ignored: "docs" is refused when "Docs"
  // exists.
  if (is_new)
    for (const std::string& z : zone_names)
      if (plat::EqualNoCase(z, name)) return {"MSG_FWSELECT_BADNEWNAME", false};
  return {};
}

// ---------------------------------------------------------------------------
// Statistics page

int64_t IndexEstimate(int64_t documents, int64_t bytes) {
  // For 10 documents of 600,000 bytes: 200,000 + 10,000 + 800,000 = 1,010,000. For 100 documents
  // of 3,000,000 bytes: 1,000,000 + 100,000 + 400,000 = 1,500,000.
  return bytes / 3 + 1000 * documents + (bytes < 1000000 ? 800000 : 400000);
}

// A count of 25 is shown, 35 is skipped and 40 is shown.
bool StatsRefreshDue(int64_t count, bool force) { return force || count <= 30 || count % 10 == 0; }

plat::volume::VolumeInfo SystemVolume(const std::string& path) { return plat::volume::QueryVolume(path); }

QXFolderCheck CheckIndexFolder(const std::string& folder, int64_t estimate, const QXVolumeQuery& query) {
  QXFolderCheck r;
  auto refuse = [&](const char* key) {
    r.ok = false;
    r.key = key;
    r.info = LookupText(key);
    return r;
  };
  // A single-character path such as "/" is refused even though it is absolute.
  if (folder.size() < 2 || !plat::path::IsAbsolute(folder)) return refuse("MSG_STATINFO_ERRFOLDER");
  const plat::volume::VolumeInfo v = query ? query(folder) : SystemVolume(folder);
  if (!v.found) return refuse("MSG_STATINFO_ERRFOLDER");
  if (v.network || v.removable) return refuse("MSG_STATINFO_ERRDRIVE");
  // Free space that cannot be read does not refuse the folder.
  const uint64_t free = v.sizes_known ? v.free : std::numeric_limits<uint64_t>::max();
  const uint64_t total = v.sizes_known ? v.total : 0;
  // The drive line survives only when the folder passes, because refuse overwrites info with the
  // key's text.
  r.info = FormatText(LookupText("WSTAT_DriveInfo"),
                      {SizeText(free), SizeText(total), plat::Utf8ToCp1251(v.mount_point)});
  // A negative estimate counts as needing nothing.
  const uint64_t need = static_cast<uint64_t>(estimate < 0 ? 0 : estimate);
  // Free space must exceed the need: with a need of 1,000, a free space of 1,000 is refused and
  // 1,001 passes. The test for the maximum keeps need + 1 from wrapping to 0. With unreadable
  // sizes, any smaller need passes.
  if (need == std::numeric_limits<uint64_t>::max() || need + 1 > free) return refuse("MSG_STATINFO_ERRFREESPACE");
  r.ok = true;
  return r;
}

std::string IndexFolderSetting(const std::string& folder) {
  // "/data/" becomes "/data". Only one separator goes, and "/" alone stays.
  if (folder.size() > 1 && folder.back() == plat::path::kSep) return folder.substr(0, folder.size() - 1);
  return folder;
}

// ---------------------------------------------------------------------------
// Types page

void PreselectDefaultTypes(const QXRecBlock& include, QXDataSources& config, QXObjects& ticked, QXObjects& forced) {
  // Both lists are rebuilt from scratch on every call.
  ticked.Clear();
  forced.Clear();
  for (const QXRecString* place : include) {
    if (!place) continue;
    const QXObjects* defaults = config.GetDefaultTypes(place->Name);
    if (!defaults) continue;
    for (const QXObject* d : *defaults) {
      if (!d) continue;
      // The copy is the handler's entry, not the Default entry, so Name becomes the handling
      // source.
      const QXObject* handler = Handler(config, d->Title);
      if (!handler) continue;
      if (!HasTitle(ticked, d->Title)) ticked.AddCopy(*handler);
      // Every forced type is ticked as well, because both come from the same handler once one is
      // found.
      if ((d->Flags & kTypeImplicit) && !HasTitle(forced, d->Title)) forced.AddCopy(*handler);
    }
  }
}

// Titles decide presence; an appended entry keeps the forced entry's source.
void MergeForcedTypes(const QXObjects& forced, QXObjects& selection) {
  for (const QXObject* f : forced)
    if (f && !HasTitle(selection, f->Title)) selection.AddCopy(*f);
}

bool TouchesMimeSource(const QXObjects& forced, const QXObjects& ticked) {
  for (const QXObjects* list : {&forced, &ticked})
    for (const QXObject* t : *list)
      if (t && t->Name == kMimeSourceName) return true;
  return false;
}

void SetMimeInsideTypes(QXDataSources& config, const QXObjects& ticked) {
  QXObjects* inside = config.GetInsideTypes(kMimeSourceName);
  if (!inside) return;
  // The list is emptied even when nothing is ticked.
  inside->Clear();
  for (const QXObject* t : ticked)
    if (t) inside->AddCopy(*t);
}

void AddInsideTypes(QXDataSources& config, const QXObjects& forced, QXObjects& ticked) {
  if (!TouchesMimeSource(forced, ticked)) return;
  const QXObjects* inside = config.GetInsideTypes(kMimeSourceName);
  if (!inside) return;
  for (const QXObject* t : *inside) {
    // ticked grows inside the loop; checking Title skips types that are already present, including
    // ones added earlier in this loop.
    if (!t || HasTitle(ticked, t->Title)) continue;
    const QXObject* handler = Handler(config, t->Title);
    // With no handling source, the Inside entry itself is ticked.
    ticked.AddCopy(handler ? *handler : *t);
  }
}
