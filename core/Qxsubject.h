// Subject areas: the schema of a zone's records (record and index
// definitions, extra values such as SortRecs) read from
// <installation folder>/SubjectAreas/<name>.ini, with the area's word breaker.
// The kernel holds them in a QXSubjectAreaAdapter.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/Qxobject.h"
#include "core/Qxstatus.h"
#include "core/Qxtext.h"
#include "core/Qxwords.h"
#include "core/Recs.h"

// Folder of the subject area files below the installation folder.
inline constexpr std::string_view kSubjectAreasFolder = "SubjectAreas";
// A subject area without a usable name leaves kStatusNoSubjectArea
// (core/Qxstatus.h).

class QXSubjectArea : public QXObject {
 public:
  // Loads the area at once.
  explicit QXSubjectArea(const std::string& name);
  ~QXSubjectArea() override = default;
  QXSubjectArea(const QXSubjectArea&) = delete;
  QXSubjectArea& operator=(const QXSubjectArea&) = delete;

  // Rebuilds everything from the area's INI file and its dictionary folder.
  void Load();
  // Fields named like a record definition take its RID and IID, and its
  // Flags plus FIELD_RDATA. A null block: nothing.
  void MapFieldsByName(QXRecBlock* block) const;
  // Fields whose RID a record definition has take its Name and IID, and
  // FIELD_RDATA. A null block: nothing.
  void NameFieldsByRid(QXRecBlock* block) const;
  // The value of the first name=value line of ExtraInfo whose name matches
  // (without regard to case); empty when there is none.
  std::string ExtraValue(std::string_view name) const;

  QXRecBlock Indexes{"Indexes"};
  QXRecBlock Recs{"Recs"};
  QXStrings ExtraInfo;
  std::string IniPath;
  std::string Dictionary;
  std::string DefaultRec;
  std::unique_ptr<QXWordsAdapter> WordBreaker;
};

// The first field of block whose RID is rid, else null.
QXRecString* FindRecByRid(const QXRecBlock* block, int rid);

class QXSubjectAreaAdapter : public QXClassAdapter<QXSubjectArea> {
 public:
  QXSubjectAreaAdapter() : QXClassAdapter<QXSubjectArea>("SubjectAreas") {}
  explicit QXSubjectAreaAdapter(const std::string& name) : QXClassAdapter<QXSubjectArea>(name) {}
};
