/*
 * Builds a subject area from its INI file and uses its record definitions to fill in fields of
 * record blocks. Load clears the record blocks, extra values, paths and word breaker before
 * reading, so calling it again rebuilds the area; a refused name leaves them empty with
 * kStatusNoSubjectArea. MapFieldsByName matches fields to Recs by name, NameFieldsByRid matches
 * them by RID through FindRecByRid, and both mark each matched field with FIELD_RDATA.
 */
#include "core/Qxsubject.h"

#include "core/Qxapp.h"
#include "core/Qxreg.h"
#include "core/Recflags.h"
#include "platform/cp1251.h"
#include "platform/path.h"

QXSubjectArea::QXSubjectArea(const std::string& name) : QXObject(name) { Load(); }

void QXSubjectArea::Load() {
  Recs.Clear();
  Indexes.Clear();
  ExtraInfo.clear();
  // The old word breaker is released before anything is read, so a refused name leaves WordBreaker
  // null.
  WordBreaker.reset();
  IniPath.clear();
  Dictionary.clear();
  DefaultRec.clear();
  Status = 1;
  // The name becomes a file name below SubjectAreas/: one that could name
  // another place is refused like a missing one.
  if (Name.empty() || !plat::path::IsPlainName(Name)) {
    Status = kStatusNoSubjectArea;
    return;
  }
  IniPath = plat::path::Join(plat::path::Join(AppPath, kSubjectAreasFolder), Name + ".ini");
  Indexes.Load(IniPath, kRecIni);
  Recs.Load(IniPath, kRecIni);
  IniReadSection(IniPath, "ExtraInfo", ExtraInfo);
  Title = IniReadString(IniPath, "SubjectArea", "Title");
  Dictionary = IniReadString(IniPath, "SubjectArea", "Dictionary");
  DefaultRec = IniReadString(IniPath, "Recs", "DefaultRec");
  // A relative folder (a bare name included) lies below the installation
  // folder; an empty one is the installation folder itself.
  Dictionary = plat::path::Join(AppPath, Dictionary);
  WordBreaker = std::make_unique<QXWordsAdapter>(Dictionary);
}

void QXSubjectArea::MapFieldsByName(QXRecBlock* block) const {
  if (!block) return;
  for (QXRecString* field : *block) {
    if (!field) continue;
    for (const QXRecString* def : Recs) {
      if (def && def->Name == field->Name) {
        field->RID = def->RID;
        field->IID = def->IID;
        // The field keeps the flags it had; the definition's flags are only added.
        field->Flags = field->Flags | def->Flags | FIELD_RDATA;
        // Only the first definition with that name is used.
        break;
      }
    }
  }
}

void QXSubjectArea::NameFieldsByRid(QXRecBlock* block) const {
  if (!block) return;
  for (QXRecString* field : *block) {
    if (!field) continue;
    // A field whose RID no definition has keeps its name, IID and flags.
    if (const QXRecString* def = FindRecByRid(&Recs, field->RID)) {
      field->Name = def->Name;
      field->IID = def->IID;
      field->Flags |= FIELD_RDATA;
    }
  }
}

std::string QXSubjectArea::ExtraValue(std::string_view name) const {
  for (const std::string& line : ExtraInfo) {
    const size_t eq = line.find('=');
    // The name is all before the first '=', so a line "SortRecs=a=b" gives "a=b" for SortRecs or
    // sortrecs.
    if (eq != std::string::npos && plat::EqualNoCase(std::string_view(line).substr(0, eq), name))
      return line.substr(eq + 1);
  }
  return std::string();
}

QXRecString* FindRecByRid(const QXRecBlock* block, int rid) {
  if (!block) return nullptr;
  for (QXRecString* field : *block)
    if (field && field->RID == rid) return field;
  return nullptr;
}
