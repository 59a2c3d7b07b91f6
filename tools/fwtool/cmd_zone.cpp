// fwtool zone: creates, drops and lists search zones through the data
// module, as the program does. Each sub-command is one row of kSubcommands.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/Qxchain.h"
#include "core/Qxfiles.h"
#include "core/Qxjournal.h"
#include "core/Qxkernel.h"
#include "core/Storage.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "search/Qxzonewriter.h"
#include "tools/fwtool/fwtool.h"
#include "tools/fwtool/search_steps.h"

// The mail-store place a typed text names, as the engine's text; empty (and
// the reason on stderr) when no store or folder of that name can be listed.
std::string FwMailPlace(const std::string& typed);  // cmd_mail.cpp

namespace {

// Set by Ctrl-C during an index run.
volatile std::sig_atomic_t g_interrupted = 0;

// The sources that list the places given on the command line: folders, and
// mail stores or their folders ("Microsoft Outlook\<store>[\<folder>]").
constexpr const char* kPlaceSource = "QXFiles";
constexpr const char* kMailPlaceSource = "QXOutlookMapi";

void PrintLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// The data module of one command, known to the engine as the program's one.
class Module {
 public:
  Module() : dm_(DefaultKernelConfig()) { TheDataModule = &dm_; }
  ~Module() { TheDataModule = nullptr; }
  QXDataModule& operator*() { return dm_; }
  QXDataModule* operator->() { return &dm_; }

 private:
  QXDataModule dm_;
};

std::string AbsolutePath(const std::string& path) {
  if (plat::path::IsAbsolute(path)) return plat::path::Normalize(path);
  std::string cwd(4096, '\0');
  if (!getcwd(cwd.data(), cwd.size())) return std::string();
  cwd.resize(cwd.find('\0'));
  return plat::path::Normalize(plat::path::Join(cwd, path));
}

int FindDescriptorSource(const QXRecBlock& block, const std::string& source) {
  for (int i = 0; i < block.Count(); ++i)
    if (block.Items(i) && block.Items(i)->Name == source) return i;
  return -1;
}

// The types a new zone starts with, as the zone wizard chooses them: the
// default types of the places' sources, each under the source that handles
// it. False when the mail-store source has none: settings copied from an
// installation that did not have that source yet would make a zone that
// reads nothing.
bool ChooseDefaultTypes(QXDataSources& settings, const QXRecBlock& include) {
  settings.Selection.Clear();
  for (const char* source : {kPlaceSource, kMailPlaceSource}) {
    if (FindDescriptorSource(include, source) < 0) continue;
    const QXObjects* defaults = settings.GetDefaultTypes(source);
    if (!defaults || defaults->Count() == 0) {
      if (std::string_view(source) != kMailPlaceSource) continue;
      std::fprintf(stderr, "fwtool zone: the data-source settings name no types for %s\n", source);
      return false;
    }
    for (const QXObject* t : *defaults) {
      const QXObject* handler = settings.FindSourceForType(t->Title);
      if (!handler || IndexOfNameValue(settings.Selection, handler->Name, t->Title) >= 0) continue;
      QXObject* e = settings.Selection.Add(handler->Name, t->Title);
      e->Flags = handler->Flags;
    }
  }
  return true;
}

// The failure of the data module's last zone operation on stderr.
void PrintFailure(const QXDataModule& dm, const std::string& zone) {
  const auto& f = dm.LastFailure;
  const std::string name = f.Zone.empty() ? zone : f.Zone;
  // Where a failed write left the update, as the zone's journals show now
  // that the operation has ended.
  const QXDataBase* z = dm.Zones->Find(name);
  const QXUndo undo = f.AfterCommit                         ? QXUndo::Committed
                      : z && IsWriteFailure(f.Status) ? ZoneUndoState(z->Folder)
                                                      : QXUndo::RolledBack;
  std::fprintf(stderr, "fwtool zone: %s%s\n", DescribeZoneFailure(f.Status, name, f.Detail, undo).c_str(),
               f.Status == kStatusReadFailed ? "; nothing was rebuilt or emptied for it" : "");
}

int ZoneCreate(const FwArgs& a) {
  if (a.size() < 3) return FwUsage("zone");
  const std::string name = FwNewZoneName(a[0]);
  if (name.empty()) {
    std::fprintf(stderr, "fwtool zone: '%s' holds a character a zone name cannot keep\n", a[0].c_str());
    return 2;
  }
  if (!IsValidZoneName(name)) {
    std::fprintf(stderr, "fwtool zone: '%s' is not a zone name\n", name.c_str());
    return 2;
  }
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  bool replace = false;
  for (size_t i = 1; i < a.size(); i += 2) {
    if (a[i] == "--replace") {
      replace = true;
      --i;
      continue;
    }
    if (i + 1 >= a.size()) return FwUsage("zone");
    if (a[i] == "--mail-place") {
      const std::string place = FwMailPlace(a[i + 1]);
      if (place.empty()) return 2;
      include.AddDefinition(0, 0, 0, kMailPlaceSource, place);
      continue;
    }
    if (a[i] != "--place") return FwUsage("zone");
    const std::string place = AbsolutePath(a[i + 1]);
    if (place.empty() || !plat::fileio::DirExists(place)) {
      std::fprintf(stderr, "fwtool zone: '%s' is not a folder\n", a[i + 1].c_str());
      return 2;
    }
    include.AddDefinition(0, 0, 0, kPlaceSource, place);
  }
  if (include.Count() == 0) return FwUsage("zone");
  Module dm;
  QXDataSources settings{std::string()};
  if (!ChooseDefaultTypes(settings, include)) return 1;
  // The zone is made with its types and places in one hold of its folder.
  if (dm->CreateBase(name, std::string(), std::string(), std::string(kWordIndexServer), DefaultZoneSubjectArea(),
                     replace, &include, &exclude, &settings)) {
    PrintLine("Name=" + FwShownZoneName(name));
    PrintLine("Path=" + dm->GetZoneInfo(name)->Path);
    return 0;
  }
  const QXDataBase* listed = dm->Zones->Find(name);
  // Adoption is an operation of its own: the refusal is kept for the message.
  const QXDataModule::Failure refused = dm->LastFailure;
  if (refused.Status == kStatusZoneOrphanFiles && !listed) {
    // The folder may hold this zone (the zone list lost it): it is listed
    // again with its index and settings, never emptied, when it is a zone
    // over the places given.
    std::vector<std::string> kept;
    switch (dm->AdoptZone(name, std::string(), &include, &kept)) {
      case QXDataModule::Adopted::kListed:
        std::fprintf(stderr,
                     "fwtool zone: the folder of zone '%s' holds that zone's index; the zone is listed again as it was\n",
                     name.c_str());
        PrintLine("Name=" + FwShownZoneName(name));
        PrintLine("Path=" + dm->GetZoneInfo(name)->Path);
        return 0;
      case QXDataModule::Adopted::kListedMeanwhile:
        std::fprintf(stderr, "fwtool zone: zone '%s' was made by another process meanwhile; it was left as it is\n",
                     name.c_str());
        return 1;
      case QXDataModule::Adopted::kOtherPlaces: {
        std::string places;
        for (const std::string& p : kept) places += "\n    " + FwEscapeControls(p, true);
        if (kept.empty()) places = "\n    (none)";
        std::fprintf(stderr,
                     "fwtool zone: the folder of zone '%s' holds that zone's index over other places:%s\n"
                     "  it was left as it is and is not listed; zone create %s with those places lists it again as it\n"
                     "  was, --replace makes it anew over the places given (its index is built anew)\n",
                     name.c_str(), places.c_str(), name.c_str());
        return 1;
      }
      case QXDataModule::Adopted::kFailed:
        if (dm->LastFailure.Status) {
          PrintFailure(*dm, name);
          return 1;
        }
        break;
      case QXDataModule::Adopted::kNoZone:
        break;
    }
  }
  if (refused.Status == kStatusZoneOrphanFiles && !refused.Detail.empty() && listed) {
    std::fprintf(stderr, "fwtool zone: zone '%s' exists; it was left as it is (--replace makes it anew)\n", name.c_str());
  } else if (refused.Status == kStatusZoneOrphanFiles && !refused.Detail.empty()) {
    std::fprintf(stderr,
                 "fwtool zone: the folder of zone '%s' holds a zone of its own (its database.ini, record store and\n"
                 "  word index); it was left as it is (--replace replaces it)\n",
                 name.c_str());
  } else if (refused.Status == kStatusZoneOrphanFiles) {
    std::fprintf(stderr,
                 "fwtool zone: the folder of zone '%s' holds a record store and word index without database.ini;\n"
                 "  they were left as they are (--replace replaces them%s)\n",
                 name.c_str(), listed && dm->CanRebuild(name) ? "; fwtool zone index rebuilds the zone with the kept copy of its settings" : "");
  } else if (refused.Status == kStatusZoneLocked) {
    std::fprintf(stderr, "fwtool zone: zone '%s' is being made or written by another process; it was left as it is\n",
                 name.c_str());
  } else if (refused.Status && refused.AfterCommit) {
    // Made and listed, but its types, places or the copy kept of them
    // could not be written.
    std::fprintf(stderr, "fwtool zone: %s\n",
                 DescribeZoneFailure(refused.Status, refused.Zone.empty() ? name : refused.Zone, refused.Detail,
                                     QXUndo::None)
                     .c_str());
    std::fprintf(stderr, "  zone '%s' is made and listed; zone create %s --replace with its places makes it again\n",
                 name.c_str(), name.c_str());
  } else if (refused.Status) {
    std::fprintf(stderr, "fwtool zone: %s\n",
                 DescribeZoneFailure(refused.Status, refused.Zone.empty() ? name : refused.Zone, refused.Detail,
                                     QXUndo::None)
                     .c_str());
  } else {
    std::fprintf(stderr, "fwtool zone: zone '%s' was not created (it exists, or its folder or sources failed)\n",
                 name.c_str());
  }
  return 1;
}

int ZoneDrop(const FwArgs& typed) {
  if (typed.size() != 1) return FwUsage("zone");
  Module dm;
  const FwArgs a = {FwZoneName(*dm, typed[0])};
  if (!dm->DropBase(a[0])) {
    const auto& f = dm->LastFailure;
    if (f.Status)
      std::fprintf(stderr, "fwtool zone: %s\n",
                   DescribeZoneFailure(f.Status, f.Zone.empty() ? a[0] : f.Zone, f.Detail, QXUndo::None).c_str());
    else std::fprintf(stderr, "fwtool zone: no zone '%s' was dropped\n", a[0].c_str());
    return 1;
  }
  return 0;
}

// Every zone: its name, folder and places (each as the one-hop source chain
// of the folder that is walked), a blank line after each.
int ZoneList(const FwArgs& a) {
  if (!a.empty()) return FwUsage("zone");
  Module dm;
  for (const QXDataBase* zone : *dm->Zones) {
    QXRecBlock include, exclude;
    std::string folder;
    dm->GetZoneDescriptors(zone->Name, include, exclude, folder);
    PrintLine("Name=" + FwShownZoneName(zone->Name));
    PrintLine("Path=" + folder);
    for (const QXRecString* p : include) PrintLine("Place=" + MakeChainHop(p->Name, p->Title));
    for (const QXRecString* p : exclude) PrintLine("Exclude=" + MakeChainHop(p->Name, p->Title));
    if (!zone->Damage.empty()) PrintLine("Damaged=database.ini " + zone->Damage);
    PrintLine(std::string());
  }
  return 0;
}

// Creates or brings up to date the zone's index: new and changed documents
// are stored, vanished ones deleted. Progress goes to stderr, one summary
// line to stdout. Ctrl-C stops the run cleanly.
int ZoneIndex(const FwArgs& typed) {
  // --balance: the program's "Balance the work load while indexing".
  const bool balance = typed.size() == 2 && typed[1] == "--balance";
  if (typed.size() != 1 && !balance) return FwUsage("zone");
  Module dm;
  dm->ThrottleEnabled = balance;
  const FwArgs a = {FwZoneName(*dm, typed[0])};
  if (!dm->Zones->Find(a[0])) {
    std::fprintf(stderr, "fwtool zone: no zone '%s'\n", a[0].c_str());
    return 1;
  }
  StopRequested = false;
  g_interrupted = 0;
  std::signal(SIGINT, [](int) {
    g_interrupted = 1;
    StopRequested = true;
  });
  std::fprintf(stderr, "fwtool zone: indexing '%s' (Ctrl-C stops)\n", FwShownZoneName(a[0]).c_str());
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto last = start;
  dm->OnProgress = [&](int code, QXDbStat* stat) {
    if (code != kEventPreviewProgress && code != kEventRunProgress) return;
    const auto now = Clock::now();
    if (now - last < std::chrono::milliseconds(500)) return;
    last = now;
    std::fprintf(stderr, "%s %d documents\r", code == kEventPreviewProgress ? "walking:" : "indexing:",
                 stat ? stat->Processed : 0);
  };
  // A damaged zone (its word index reported damage, its store lost ids or
  // a file, its database.ini is damaged or lost), or one whose words were
  // cut with other dictionary settings, is built anew beside the old one,
  // which is swapped out at the end.
  const QXDataBase* zone = dm->Zones->Find(a[0]);
  if (zone->ReadError) {
    std::fprintf(stderr, "fwtool zone: %s\n",
                 DescribeZoneFailure(kStatusZoneOpenFailed, a[0], zone->IniPath + " " + zone->Damage).c_str());
    return 1;
  }
  // What its files say before anything is walked: a file the disk cannot
  // read ends the run at once (nothing is rebuilt or emptied for it); damage
  // is rebuilt.
  std::string damage;
  const int check = dm->CheckZone(a[0], damage);
  if (check == kStatusReadFailed || check == kStatusZoneOpenFailed) {
    std::fprintf(stderr, "fwtool zone: %s; nothing was changed\n", DescribeZoneFailure(check, a[0], damage).c_str());
    return 1;
  }
  if (check != QR_OK && !dm->CanRebuild(a[0])) {
    // The copy is there, but the disk cannot read it: nothing is made anew
    // for that.
    const std::string kept = plat::path::Join(zone->Folder, kKeptSettingsFile);
    int read_error = 0;
    if (!DescribeIniFileDamage(kept, &read_error).empty() && read_error) {
      std::fprintf(stderr, "fwtool zone: %s; %s; nothing was changed\n",
                   DescribeZoneFailure(kStatusZoneDamaged, a[0], damage).c_str(),
                   DescribeZoneFailure(kStatusReadFailed, a[0], kept).c_str());
      return 1;
    }
    std::fprintf(stderr,
                 "fwtool zone: %s, and no whole copy of its settings was kept;\n"
                 "  fwtool zone create %s --place DIR --replace makes it anew\n",
                 DescribeZoneFailure(kStatusZoneDamaged, a[0], damage).c_str(), a[0].c_str());
    return 1;
  }
  // A zone an update left half-written is judged once its journals rolled
  // it back (the update's first step, QXZoneWriterLock::Acquire).
  const bool hot = ZoneHasJournals(zone->Folder);
  std::string why;
  if (dm->HasServerErrors(a[0])) why = "the word index of '" + a[0] + "' is damaged";
  else if (!hot && StoreIndexIsShort(zone->Folder)) why = "the record store of '" + a[0] + "' lost documents";
  else if (check != QR_OK)
    why = "zone '" + a[0] + "' is damaged: " + damage +
          (damage.rfind("database.ini", 0) == 0 ? " (its settings come from the copy kept of it)" : "");
  else if (dm->DictionaryChanged(a[0])) why = "the dictionary changed since zone '" + a[0] + "' was built";
  bool ok;
  if (!why.empty()) {
    std::fprintf(stderr, "fwtool zone: %s; rebuilding the zone\n", why.c_str());
    ok = dm->RebuildZone(a[0]);
  } else {
    ok = dm->UpdateZone(a[0]);
    // Damage the update met (its word index's blocks, a store record that
    // does not hold) is rebuilt in the same run; a file the disk cannot
    // read is not.
    const int met = dm->LastFailure.Status;
    if (!ok && !g_interrupted && (met == kStatusDamaged || met == kStatusZoneDamaged) && dm->CanRebuild(a[0])) {
      std::string words = DescribeZoneFailure(met, a[0], dm->LastFailure.Detail);
      words.resize(words.rfind("; the zone must be rebuilt"));
      std::fprintf(stderr, "fwtool zone: %s; rebuilding the zone\n", words.c_str());
      ok = dm->RebuildZone(a[0]);
    }
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::fprintf(stderr, "\n");
  if (ok && !dm->RebuildDropped.empty()) {
    // Settings of the damaged database.ini that the kept copy lacks.
    std::fprintf(stderr, "fwtool zone: the zone was rebuilt with the copy kept of its settings, which lacks what the\n"
                         "  damaged database.ini held of:\n");
    for (const std::string& lost : dm->RebuildDropped)
      std::fprintf(stderr, "  %s\n", FwEscapeControls(lost, false).c_str());
    std::fprintf(stderr, "  (also in the zone's log)\n");
  }
  // An update that wrote the zone anew because it held more dead data
  // (deleted and replaced documents) than live, or had to put that off.
  if (const auto& c = dm->LastCompaction; c.Done)
    std::fprintf(stderr,
                 "fwtool zone: zone '%s' held more records of deleted and replaced documents (%s) than of current "
                 "ones (%s): compacted, its files %s -> %s\n",
                 FwShownZoneName(a[0]).c_str(), SizeToMbText(c.Dead).c_str(), SizeToMbText(c.Live).c_str(),
                 SizeToMbText(c.Before).c_str(), SizeToMbText(c.After).c_str());
  else if (c.Due && !c.Why.empty())
    std::fprintf(stderr, "fwtool zone: zone '%s' was not compacted: %s; it was updated as it is\n",
                 FwShownZoneName(a[0]).c_str(), FwEscapeControls(c.Why, false).c_str());
  // Not one place could be read (its only mail store cannot be opened, its
  // folders are unreadable): the run changed nothing, and says so.
  const bool nothing_read = !g_interrupted && dm->NothingRead();
  if (!ok && !nothing_read) {
    if (dm->LastFailure.Status) PrintFailure(*dm, a[0]);
    else std::fprintf(stderr, "fwtool zone: zone '%s' could not be indexed\n", a[0].c_str());
    return g_interrupted ? kFwExitInterrupted : 1;
  }
  const auto& r = dm->LastRun;
  if (ok)
    std::printf("added %d, changed %d, deleted %d, failed %d, unchanged %d, %.1f s%s\n", r.Added, r.Changed,
                r.Deleted, r.Failed, dm->Stat->DocsCount, secs, StopRequested.load() ? " (stopped)" : "");
  // The phrase filters: damaged ones made anew, or a file of them that
  // could not be read or written (the run loses nothing by it).
  if (ok && !r.PhraseFilters.empty())
    std::fprintf(stderr, "fwtool zone: %s\n", FwEscapeControls(r.PhraseFilters, false).c_str());
  const size_t folders = dm->FailedListings.size();
  for (const std::string& f : dm->FailedListings)
    std::fprintf(stderr, "fwtool zone: not read: %s\n", FwEscapeControls(f, false).c_str());
  // Each document that could not be read, and why.
  for (const std::string& d : dm->FailedDocuments)
    std::fprintf(stderr, "fwtool zone: not read: %s\n", FwEscapeControls(d, false).c_str());
  if (folders > 0 || r.Failed > 0) {
    const QXDataBase* zone = dm->Zones->Find(a[0]);
    std::fprintf(stderr, "fwtool zone: %zu folder%s and %d document%s could not be read; the zone's log: %s\n", folders,
                 folders == 1 ? "" : "s", r.Failed, r.Failed == 1 ? "" : "s",
                 zone ? plat::path::Join(zone->Folder, "database.log").c_str() : "database.log");
  }
  if (g_interrupted) return kFwExitInterrupted;
  if (nothing_read) {
    std::fprintf(stderr, "fwtool zone: no place of zone '%s' could be read (which and why above); its documents were kept\n",
                 FwShownZoneName(a[0]).c_str());
    return 1;
  }
  return 0;
}

struct Subcommand {
  const char* word;
  int (*fn)(const FwArgs&);
};
const Subcommand kSubcommands[] = {
    {"create", ZoneCreate},
    {"drop", ZoneDrop},
    {"list", ZoneList},
    {"index", ZoneIndex},
};

int RunZone(const FwArgs& a) {
  if (a.empty()) return FwUsage("zone");
  for (const Subcommand& s : kSubcommands)
    if (a[0] == s.word) return s.fn(FwArgs(a.begin() + 1, a.end()));
  return FwUsage("zone");
}

constexpr const char* kZoneHelp =
    "  zone create NAME --place DIR [--place DIR...] [--replace]\n"
    "                 [--mail-place 'Microsoft Outlook\\STORE[\\FOLDER]'...]\n"
    "                 a new zone over the folders (and mail stores), reading the types a new\n"
    "                 zone starts with; a folder that holds that zone already (one the zone\n"
    "                 list lost) is listed again with its index and types when its places\n"
    "                 are those given, else left as it is; --replace replaces the files of a\n"
    "                 zone found in the zone's folder\n"
    "  zone index NAME [--balance]\n"
    "                 stores new and changed documents, deletes those that are gone (Ctrl-C\n"
    "                 stops cleanly, with status 130); a zone whose word index, record store\n"
    "                 or database.ini is damaged, or whose dictionary changed, is rebuilt\n"
    "                 first (a lost database.ini from the copy kept of it); a zone that\n"
    "                 would hold more data of deleted and replaced documents than of current\n"
    "                 ones is written anew instead (compacted); --balance gives way to\n"
    "                 other work that keeps the machine busy, as the program does\n"
    "  zone list      every zone with its folder and places (and Damaged= for a zone whose\n"
    "                 database.ini is damaged)\n"
    "  zone drop NAME deletes the zone's index (never the documents)\n"
    "\n"
    "Zones live under the settings' DBPath, else $XDG_DATA_HOME/fernwhistle/zones.\n";

FWTOOL_MAIN_COMMAND("zone", "create, index, list and drop search zones",
                    "zone create NAME --place DIR [--place DIR...] [--mail-place 'Microsoft Outlook\\STORE[\\FOLDER]'...] |\n"
                    "        zone drop NAME | zone list | zone index NAME [--balance]",
                    kZoneHelp, RunZone);

}  // namespace
