// The zone wizard's rules without its windows: which page follows which
// button, the checks of a zone name and of the index folder, the index-size
// estimate, the refresh rhythm of the statistics, and the preselected, forced and inside types of the types page. The pages
// call these; tests drive them directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/Qxobject.h"
#include "core/Qxtext.h"
#include "platform/volume.h"

class QXDataSources;
class QXRecBlock;

// Page numbers (QXWizControl::ShowPage); 5 is not used.
inline constexpr int kWizSelectPage = 1;
inline constexpr int kWizTypesPage = 2;
inline constexpr int kWizFoldersPage = 3;
inline constexpr int kWizStatsPage = 4;
inline constexpr int kWizCreatePage = 6;
inline constexpr int kWizPlacesPage = 7;
inline constexpr int kWizProcessPage = 8;

// What happened on a page. kNextAlternative is Next with the select page's
// third choice (a zone from predefined places) or the places page's
// classic-wizard box ticked. kStarted is the process page's own start.
// kClose: the process page's Close after its run has ended.
enum class QXWizEvent { kNext, kNextAlternative, kBack, kCancel, kEscape, kCreate, kStop, kStarted, kClose };

// One row of the switching table: what the page does, in this order.
struct QXWizStep {
  bool known = false;          // the page has such a button or event
  bool run = false;            // the page runs its creation first
  bool stop = false;           // StopRequested = true
  bool changed = false;        // Changed = true
  bool save_position = false;  // QXWizControl::SavePosition
  bool close = false;          // the page hides itself
  int simple_mode = -1;        // SimpleMode: -1 kept, 0 cleared, 1 set
  int next_page = 0;           // then QXWizControl::ShowPage (0: none)
  bool show_first = false;     // the next page is shown before this one closes
  bool finish = false;         // QXWizControl::Finish at the end
};

// The row for a page, an event and whether the page's run (the statistics
// preview) is still going.
QXWizStep WizSwitch(int page, QXWizEvent event, bool running);

// --- Select page

// The answer to a zone name typed on the select page: empty key when it
// passes; otherwise the language key of the message and whether it goes in
// the plain message box (a bad name) rather than a warning.
struct QXNameCheck {
  std::string key;
  bool plain_box = false;
  bool ok() const { return key.empty(); }
};
// name is trimmed here. One rule with the engine's zone names: a name the
// engine would refuse (".", "..", control characters) is a bad name as well.
QXNameCheck CheckZoneName(const std::string& name, bool is_new, const QXStrings& zone_names);

// --- Statistics page

// The estimated size of the index in bytes: bytes / 3 + 1000 per document
// + 800,000 below 1,000,000 bytes, else + 400,000 (64-bit throughout).
int64_t IndexEstimate(int64_t documents, int64_t bytes);
// Whether the statistics labels show this count: always when forced, each
// of the first 30 documents, then every tenth.
bool StatsRefreshDue(int64_t count, bool force);

// How a folder's file system is found out (tests give a fake answer).
using QXVolumeQuery = std::function<plat::volume::VolumeInfo(const std::string& path)>;
// The real answer (platform/volume.h).
plat::volume::VolumeInfo SystemVolume(const std::string& path);

// The index-folder check. ok, or the language key of the refusal; info is
// the information line (the key's text, or the drive line of
// "WSTAT_DriveInfo": free, total, mount point).
struct QXFolderCheck {
  bool ok = false;
  std::string key;
  std::string info;
};
// folder: the text of the folder box as a path (the OS's bytes). It must be
// absolute, on a file system that is neither a network one nor on a
// removable device, with more free bytes than the estimate.
QXFolderCheck CheckIndexFolder(const std::string& folder, int64_t estimate, const QXVolumeQuery& query);
// The folder as the default parent of new zones: one trailing "/" removed
// ("/" itself stays).
std::string IndexFolderSetting(const std::string& folder);

// --- Types page (a type is Name = the source that handles it, Title = the
// type)

// The types a new zone starts with: for each include place, its source's
// Default types, each under the source that handles it (the Default lists
// name the places source), the first of each type; forced becomes the
// Default entries marked implicit (bit 8), mapped the same way. Types no
// source handles are left out.
void PreselectDefaultTypes(const QXRecBlock& include, QXDataSources& config, QXObjects& ticked, QXObjects& forced);
// Appends each forced type whose Title the selection lacks.
void MergeForcedTypes(const QXObjects& forced, QXObjects& selection);
// True when a forced or ticked type belongs to the container source
// "QXMime".
bool TouchesMimeSource(const QXObjects& forced, const QXObjects& ticked);
// QXMime's Inside list becomes copies of the ticked types (emptied when
// none is ticked).
void SetMimeInsideTypes(QXDataSources& config, const QXObjects& ticked);
// When the ticked or forced types reach QXMime (a mail store's messages and
// their attachments), the types its Inside list names are ticked too (each
// as the entry of its handler, once): Next makes the ticked types the
// Inside list, and a zone of mail stores alone, which ticks no file type
// of its own, would keep no type to read attachments with.
void AddInsideTypes(QXDataSources& config, const QXObjects& forced, QXObjects& ticked);
