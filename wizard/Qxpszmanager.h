// The predefined places of the simple wizard: "VavovoDuvari.ini" in the
// program folder names each place (a section) with its title, description,
// icon and the data source that walks it, and its path entries (section
// "<place>_Paths"); an optional "<place>.ini" beside it brings the place's
// data-source configuration and place lists. A place is offered when it fits
// this computer: the mail stores only when a store of the mail profile
// opens, the mailbox store only when its store folder exists.
//
// No windows here: the places page (TFPSZ) shows these, and ApplyPlaces is
// what its Next does with the ticked ones.
#pragma once

#include <memory>
#include <string>

#include "core/Qxobject.h"
#include "core/Qxtext.h"

class QXDataSources;
class QXMapiStores;
class QXRecBlock;

// The data source a place names, tested in this order (the first the text
// contains decides how its paths are made).
inline constexpr const char* kPlaceFilesSource = "QXFiles";
inline constexpr const char* kPlaceMailboxSource = "QXOutlookExpress";
inline constexpr const char* kPlaceMailStoreSource = "QXOutlookMapi";
// The place names that are offered only when their store is there.
inline constexpr const char* kMailStorePlace = "Outlook";
inline constexpr const char* kMailboxPlace = "OutlookExpress";
// The places file in the program folder.
inline constexpr const char* kPlacesFileName = "VavovoDuvari.ini";

class QXSZPlace : public QXObject {
 public:
  // Reads the place from the places file; stores: the mail stores already
  // opened by the caller (null: opened here when needed).
  QXSZPlace(const std::string& ini_path, const std::string& place_name, QXMapiStores* stores = nullptr);

  // Fills Paths from RawPaths by the data source (see the file's comment).
  void ResolvePaths(QXMapiStores* stores = nullptr);
  // The icon location of the place's small icon (core/Qxfiletypes.h form),
  // kept in IconLocation: a text with ",<index>" from the second character
  // on is a location; "OutlookExpress" the icon of a message file; a text
  // with "." a file type's icon; any other text a registered class's icon;
  // else the document icon.
  std::string GetIcon();

  QXObjects RawPaths;
  std::string Description;
  std::string DataSourceName;
  std::string Icon;
  bool Available = true;
  std::string IconLocation;
  QXObjects Paths{"Paths"};
};

class QXPSZManager : public QXClassAdapter<QXSZPlace> {
 public:
  // One place per section whose name does not hold "_Paths", in file
  // order; none when the file is missing.
  explicit QXPSZManager(const std::string& ini_path);
  // The Description of the place; empty for none.
  std::string GetDescription(const std::string& place_name) const;
};

// "<program folder>/VavovoDuvari.ini".
std::string PlacesFilePath();
// The mail store item path of a store's receive folder: "Microsoft
// Outlook\" + the store's receive-folder path (empty after the "\" when the
// store names none).
std::string MailStorePlacePath(const std::string& receive_folder_path);

// Next on the places page: for each ticked place (by name, in list order)
// found among places, the configuration of "<folder>/<place>.ini" is
// appended to config, its "DescInclude" fields (else one include place per
// resolved path: Name = the place's data source, Title = the path) to
// include and its "DescExclude" fields to exclude. include, exclude and
// config are emptied first. A resolved path already among the include
// places is not added again. When name was empty, it becomes the ticked
// places' names joined by "+".
void ApplyPlaces(const QXPSZManager& places, const QXStrings& ticked, const std::string& folder, QXRecBlock& include,
                 QXRecBlock& exclude, QXDataSources& config, std::string& name);
