// The data-source configuration: which sources exist, the document types
// each handles, the types a container source looks at inside its documents,
// the types preselected for a new zone and the file-name masks of each
// source. One QXDataSources holds one configuration, read from and written
// to the user's settings in the registry or a zone's database.ini, in the
// same list form.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "core/Qxobject.h"
#include "platform/registry.h"

// QXDatasourceConfig::Flags bits.
inline constexpr int kDsContainer = 0x1;  // its documents hold further documents
inline constexpr int kDsPlaces = 0x2;     // supplies root places (file system, network)
// Bits of a types entry.
inline constexpr int kTypeContainer = 0x1;  // documents of the type are containers
inline constexpr int kTypeImplicit = 0x8;   // not offered; added with a source's Default types

// Kinds of GetSourceKind.
inline constexpr int kSourceConverter = 0;
inline constexpr int kSourceContainer = 1;
inline constexpr int kSourcePlaces = 2;
inline constexpr int kSourceUnknown = 3;

// One source's configuration. Title is its display title in the settings, a
// type chosen for the zone in a zone's copy.
class QXDatasourceConfig : public QXObject {
 public:
  explicit QXDatasourceConfig(const std::string& name);

  // Name, Title and Flags, then copies of other's types, masks and Inside
  // lists, and of its Default list when this one is a container source.
  void Assign(const QXDatasourceConfig* other);
  // Renames the source and its five lists.
  void SetName(const std::string& name);

  // Each named after its key or section: "DataSources\<name>" and below it
  // "\Inside", "\Default", "\MasksInclude", "\MasksExclude".
  QXObjects Types;
  QXObjects Inside;
  QXObjects Default;
  QXObjects MasksInclude;
  QXObjects MasksExclude;
};

// Entries (Name and Title both equal) of a list.
int IndexOfNameValue(const QXObjects& list, const std::string& name, const std::string& title);
int DeleteNameValue(QXObjects& list, const std::string& name, const std::string& title);

class QXDataSources : public QXClassAdapter<QXDatasourceConfig> {
 public:
  // Empty: the user's settings (copied from the installation's defaults on
  // first use). A path whose upper case holds ".INI": that file. Anything
  // else: a zone folder, read from its database.ini.
  explicit QXDataSources(const std::string& source);
  QXDataSources(const QXDataSources&) = delete;
  QXDataSources& operator=(const QXDataSources&) = delete;

  // Storage. Loading replaces the configurations and answers their count.
  int LoadFromRegistry(plat::reg::Root root);
  int LoadFromIni(const std::string& path);
  // Saving answers 1 when every list was written, else 0. Every list is
  // written, empty ones too, so an emptied list stays empty when read again
  // (a zone's Inside and Default lists only for container sources).
  int SaveToRegistry(plat::reg::Root root) const;
  int SaveToIni(const std::string& path) const;
  int SaveToZone(const std::string& folder) const;
  // Writes the chosen types and their sources' lists into the zone's
  // database.ini.
  int SaveSelectionToZone(const std::string& folder) const;

  // Copying.
  void AppendFrom(const QXDataSources& other);
  void Assign(const QXDataSources& other);
  void UpdateConfigsFrom(const QXDataSources& other);

  // Questions. Names compare exactly.
  int GetSourceKind(const std::string& name) const;
  QXObjects* GetTypes(const std::string& name) const;
  QXObjects* GetInsideTypes(const std::string& name) const;
  QXObjects* GetDefaultTypes(const std::string& name) const;
  // The type-cache entry of a type (".HTM", exact); null when no source
  // handles it. Its Name is the source, its Flags bit 0 marks a container
  // type. The cache is built by the first lookup that finds it empty.
  // Lookups (and GetIconFile) may run on several threads at once: the first
  // one builds the cache under a lock, the others wait for it, and once
  // built it is only read. Anything that changes the configuration or the
  // cache runs while no other thread looks types up.
  QXObject* FindSourceForType(const std::string& type);
  // ".DOC|.TXT|": the chosen types.
  std::string GetSelectedTypesText() const;
  std::string GetInsideTypesText(const std::string& name) const;
  // 1 to accept a file name under the source's masks, 0 to reject.
  int MatchMasks(const std::string& name, const std::string& file_name) const;
  // Builds the type cache again and answers it.
  const QXObjects& BuildTypeCache();
  // Empties the type cache: the next lookup builds it again.
  void ClearTypeCache();
  // Gives the type to the source; answers the entry that holds the type
  // now, which belongs to another source when one had it already; null for
  // an unknown source.
  QXObject* AddType(const std::string& name, const std::string& type);
  int DeleteType(const std::string& name, const std::string& type);

  // Description files of the plug-ins.
  std::string GetDescriptionValue(const std::string& name, const std::string& key) const;
  // The plug-in's help document, <plug-in folder>/<name>.html (existence
  // not tested); empty for a name that is not a plain file name.
  std::string GetHelpFile(const std::string& name) const;
  std::string GetIconFile(const std::string& text);
  std::string GetTypeName(const std::string& text) const;

  // One configuration per name after a load: later lines of a name give
  // their type to the first one.
  void MergeDuplicates();
  // The main list alone (one configuration per line; loading appends).
  int LoadConfigsFromRegistry(plat::reg::Root root);
  int LoadConfigsFromIni(const std::string& path);
  int SaveConfigsToRegistry(plat::reg::Root root) const;
  int SaveConfigsToIni(const std::string& path) const;

  // Folder of the plug-ins' description, help and icon files.
  std::string PluginFolder;
  // Empty for the settings, else the zone folder or INI path read.
  std::string Source;
  // The chosen types of a zone (Name = source, Title = type, Flags).
  QXObjects Selection{"Selection"};

 private:
  struct Empty {};
  explicit QXDataSources(Empty) : QXClassAdapter<QXDatasourceConfig>("DataSources") {}
  void Reset();
  void AddConfigs(const QXObjects& main);
  void FillMainList(QXObjects& main) const;
  void CopySelectionFromConfigs();
  // The union of the sources' types, first source first. Written only by
  // BuildTypeCache and ClearTypeCache; type_cache_ready_ says it is built
  // and not empty, and from then on nothing writes it until it is cleared.
  QXObjects type_cache_{"TypeCache"};
  std::atomic<bool> type_cache_ready_{false};
  std::mutex type_cache_mu_;  // held while a lookup builds the cache
};
