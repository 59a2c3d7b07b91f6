#include "wizard/Qxpszmanager.h"

#include "DataSources/QXEMail/mapi/Qxmapi.h"
#include "DataSources/QXOutlookExpress/reader/Qxoe.h"
#include "core/Qxapp.h"
#include "core/Qxfiles.h"
#include "core/Qxfiletypes.h"
#include "core/Qxreg.h"
#include "core/Recs.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"

namespace {
constexpr const char* kPathsSuffix = "_Paths";
}  // namespace

std::string PlacesFilePath() { return plat::path::Join(AppPath, kPlacesFileName); }

std::string MailStorePlacePath(const std::string& receive_folder_path) {
  return std::string(kMailStoreRoot) + "\\" + receive_folder_path;
}

// ---------------------------------------------------------------------------
// One place

QXSZPlace::QXSZPlace(const std::string& ini_path, const std::string& place_name, QXMapiStores* stores)
    : QXObject(place_name), RawPaths(place_name + kPathsSuffix) {
  RawPaths.LoadFromIni(ini_path);
  Title = IniReadString(ini_path, place_name, "Title");
  DataSourceName = IniReadString(ini_path, place_name, "DataSourceName");
  Description = IniReadString(ini_path, place_name, "Description");
  Icon = IniReadString(ini_path, place_name, "Icon");
  Available = true;
  // The mail stores are a place of this computer only when one of the mail
  // profile's stores opens; the mailbox store only when its folder exists.
  std::unique_ptr<QXMapiStores> own;
  if (Name == kMailStorePlace) {
    if (!stores) {
      own = std::make_unique<QXMapiStores>();
      stores = own.get();
    }
    Available = stores->Ok && stores->Count() > 0;
  } else if (Name == kMailboxPlace) {
    const std::string folder = QXOE::StoreFolderFromRegistry();
    Available = !folder.empty() && plat::fileio::DirExists(folder);
  }
  if (Available) ResolvePaths(stores);
  // A folder place whose special folders this computer does not have (no
  // documents, desktop or music folder) is no place here, unless its place
  // file names places of its own.
  if (Available && DataSourceName.find(kPlaceFilesSource) != std::string::npos && Paths.Count() == 0 &&
      RawPaths.Count() > 0 && plat::path::IsPlainName(place_name)) {
    QXRecBlock own("DescInclude");
    const std::string file = plat::path::Join(plat::path::Parent(ini_path), place_name + ".ini");
    if (plat::fileio::FileExists(file)) own.Load(file, kRecIni);
    Available = own.Count() > 0;
  }
}

void QXSZPlace::ResolvePaths(QXMapiStores* stores) {
  Paths.Clear();
  if (DataSourceName.find(kPlaceFilesSource) != std::string::npos) {
    // Special-folder names only: a plain path is not one and adds nothing.
    for (const QXObject* raw : RawPaths) {
      const std::string path = raw ? GetSpecialFolder(raw->Name) : std::string();
      if (!path.empty()) Paths.Add(path, std::string());
    }
  } else if (DataSourceName.find(kPlaceMailboxSource) != std::string::npos) {
    for (const QXObject* raw : RawPaths)
      if (raw) Paths.Add(raw->Name, std::string());
  } else if (DataSourceName.find(kPlaceMailStoreSource) != std::string::npos) {
    std::unique_ptr<QXMapiStores> own;
    if (!stores) {
      own = std::make_unique<QXMapiStores>();
      stores = own.get();
    }
    for (QXMapi* store : *stores)
      if (store) Paths.Add(MailStorePlacePath(store->ReceiveFolderPath()), std::string());
  }
}

std::string QXSZPlace::GetIcon() {
  const size_t comma = Icon.find(',');
  if (comma != std::string::npos && comma >= 1) IconLocation = Icon;
  else if (Icon == kMailboxPlace) IconLocation = GetFileIconLocation("message.eml");
  else if (Icon.find('.') != std::string::npos) IconLocation = GetFileIconLocation("x" + Icon.substr(Icon.rfind('.')));
  else IconLocation = GetProgIdIconLocation(Icon);
  if (IconLocation.empty()) IconLocation = Shell32IconLocation(1);
  return IconLocation;
}

// ---------------------------------------------------------------------------
// All places

QXPSZManager::QXPSZManager(const std::string& ini_path) : QXClassAdapter<QXSZPlace>("Places") {
  plat::ini::Document doc;
  if (plat::ini::Load(ini_path, doc) != plat::fileio::IoStatus::Ok) return;
  // The mail stores are opened once for every place that needs them.
  std::unique_ptr<QXMapiStores> stores;
  for (const std::string& section : doc.Sections()) {
    if (section.find(kPathsSuffix) != std::string::npos) continue;
    const bool mail = section == kMailStorePlace ||
                      IniReadString(ini_path, section, "DataSourceName").find(kPlaceMailStoreSource) != std::string::npos;
    if (mail && !stores) stores = std::make_unique<QXMapiStores>();
    Add(new QXSZPlace(ini_path, section, mail ? stores.get() : nullptr));
  }
}

std::string QXPSZManager::GetDescription(const std::string& place_name) const {
  const QXSZPlace* p = Find(place_name);
  return p ? p->Description : std::string();
}

// ---------------------------------------------------------------------------
// Next on the places page

void ApplyPlaces(const QXPSZManager& places, const QXStrings& ticked, const std::string& folder, QXRecBlock& include,
                 QXRecBlock& exclude, QXDataSources& config, std::string& name) {
  const bool name_was_empty = name.empty();
  include.Clear();
  exclude.Clear();
  config.Clear();
  config.Selection.Clear();
  config.ClearTypeCache();
  for (const std::string& place_name : ticked) {
    const QXSZPlace* place = places.Find(place_name);
    if (!place) continue;
    // Only a plain name names a file beside the places file.
    const std::string ini =
        plat::path::IsPlainName(place_name) ? plat::path::Join(folder, place_name + ".ini") : std::string();
    if (!ini.empty() && plat::fileio::FileExists(ini)) {
      const QXDataSources own(ini);
      config.AppendFrom(own);
    }
    QXRecBlock file_include("DescInclude"), file_exclude("DescExclude");
    if (!ini.empty()) {
      file_include.Load(ini, kRecIni);
      file_exclude.Load(ini, kRecIni);
    }
    if (file_include.Count() > 0) {
      include.AppendCopies(file_include);
    } else {
      // Places whose special folders are one folder (the home folder stands
      // for each one a desktop leaves unset) are walked once: a new zone
      // stores every document it walks.
      for (const QXObject* path : place->Paths)
        if (path && FindDescriptor(include, place->DataSourceName, path->Name) < 0)
          include.AddDefinition(0, 0, 0, place->DataSourceName, path->Name);
    }
    exclude.AppendCopies(file_exclude);
    if (name_was_empty) name = name.empty() ? place_name : name + "+" + place_name;
  }
  config.ClearTypeCache();
}
