/*
 * Holds the rules of the properties dialog for one source. Open copies the source's configuration
 * into Work and snapshots its types, and Show prepares the state for display. AddType and
 * DeleteType change both the shared configuration and Work at once, which is why Cancel restores
 * the snapshot. Apply and Ok settle the masks and the Inside list, so the expected order is Open,
 * Show, then any edits, then Apply, Ok or Cancel.
 */
#include "dsui/Qxdsprops.h"

#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "search/Qxtexts.h"
#include "winbase/Qxlanguage.h"

namespace {

// Null entries are skipped; each mask becomes one memo line.
QXStrings MaskLines(const QXObjects& masks) {
  QXStrings lines;
  for (const QXObject* m : masks)
    if (m) lines.push_back(m->Name);
  return lines;
}

void SetMasks(QXObjects& masks, const QXStrings& lines) {
  masks.Clear();
  // A blank line is no mask: an empty mask would match every file name.
  for (const std::string& line : lines)
    if (!TrimText(line).empty()) masks.Add(line, std::string());
}

}  // namespace

void QXDSPropsEditor::Open(QXDataSources* config, const std::string& name, bool info) {
  Name = name;
  Config = config;
  Info = info;
  const QXDatasourceConfig* own = config ? config->Find(name) : nullptr;
  Work.Assign(own);
  // Recorded before Show generates masks, so Ok can tell generated masks from the source's own.
  IncludeWasEmpty = Work.MasksInclude.Count() == 0;
  // Only a source that existed at Open has types for Cancel to restore.
  opened_ = own != nullptr;
  if (own) opened_types_.Assign(own->Types);
  else opened_types_.Clear();
}

void QXDSPropsEditor::Cancel() {
  // The snapshot is put back when anything changed, and the configuration's type cache is cleared
  // after the restore.
  if (opened_ && Config && (TypesChanged || Changed)) {
    if (QXDatasourceConfig* own = Config->Find(Name)) {
      own->Types.Assign(opened_types_);
      Config->ClearTypeCache();
    }
  }
  Changed = false;
  TypesChanged = false;
}

void QXDSPropsEditor::Show() {
  Kind = Config ? Config->GetSourceKind(Name) : kSourceUnknown;
  TypesChanged = false;
  Changed = false;
  // Each type's Title gives one generated mask, for example .DOC becomes *.DOC.
  if (Work.MasksInclude.Count() == 0)
    for (const QXObject* t : Work.Types)
      if (t) Work.MasksInclude.Add("*" + t->Title, std::string());
  // Generated masks do not count as an edit.
  MasksEdited = false;
}

bool QXDSPropsEditor::PageVisible(int page) const {
  // Places show only the information page, other non-container kinds show everything except the
  // Inside page, and containers show every page.
  if (Kind == kSourcePlaces) return page == kPageInformation;
  if (Kind != kSourceContainer) return page != kPageInside;
  return true;
}

int QXDSPropsEditor::FirstPage() const {
  if (Info || Kind == kSourcePlaces) return kPageInformation;
  return Kind == kSourceContainer ? kPageInside : kPageAssociations;
}

std::string QXDSPropsEditor::SourceText(const std::string& key) const {
  if (Name.empty()) return std::string();
  // Looks up the language text under the name, an underscore and the key, and falls back to the
  // configuration's description value.
  const std::string text = LookupText(Name + "_" + key);
  if (!text.empty() || !Config) return text;
  return Config->GetDescriptionValue(Name, key);
}

std::string QXDSPropsEditor::Description() const {
  // Falls back to the configuration's type name when the source has no description text.
  if (Name.empty()) return "No description.";
  const std::string text = SourceText("DESCRIPTION");
  if (!text.empty() || !Config) return text;
  return Config->GetTypeName(Name);
}

std::string QXDSPropsEditor::HelpFile() const {
  // There is no help file unless the help link shows a text.
  if (SourceText("HELPLINK").empty() || !Config) return std::string();
  const std::string file = Config->GetHelpFile(Name);
  return !file.empty() && plat::fileio::FileExists(file) ? file : std::string();
}

QXStrings QXDSPropsEditor::IncludeMaskLines() const { return MaskLines(Work.MasksInclude); }
QXStrings QXDSPropsEditor::ExcludeMaskLines() const { return MaskLines(Work.MasksExclude); }

QXDSPropsEditor::AddResult QXDSPropsEditor::AddType(const std::string& typed, std::string& message,
                                                    std::string& mask_line) {
  message.clear();
  mask_line.clear();
  // Normalization: " doc " becomes "DOC" here and ".DOC" on the next line.
  std::string type = plat::UpperCase(TrimText(typed));
  if (type.empty() || !Config) return kAddNothing;
  if (type[0] != '.') type = "." + type;
  const QXObject* entry = Config->AddType(Name, type);
  if (!entry) {
    message = LookupText("MSG_CANT_ADD_TYPE");
    return kAddRefused;
  }
  // The configuration answered an entry that belongs to another source, so the type is refused and
  // that source is named.
  if (entry->Name != Name) {
    // A language text is data: the values go in through FormatText.
    message = FormatText(LookupText("MSG_TYPE_ASSIGNED"), {entry->Name, type});
    return kAddRefused;
  }
  // A type the source has already is not listed twice.
  // Its mask goes into the memo whether the masks there are the source's
  // own or generated: edited, they must still let the new type's files in.
  if (IndexOfNameValue(Work.Types, entry->Name, entry->Title) < 0) {
    Work.Types.AddCopy(*entry);
    mask_line = "*" + type;
    // When the mask is already present, mask_line is cleared so the caller does not append a
    // duplicate.
    if (IndexOfNameValue(Work.MasksInclude, mask_line, std::string()) < 0)
      Work.MasksInclude.Add(mask_line, std::string());
    else
      mask_line.clear();
  }
  // Both flags are set even when the type was already listed.
  TypesChanged = true;
  Changed = true;
  return kAdded;
}

void QXDSPropsEditor::DeleteType(const std::string& source, const std::string& type) {
  if (Config) Config->DeleteType(source, type);
  DeleteNameValue(Work.Types, source, type);
  TypesChanged = true;
  Changed = true;
}

void QXDSPropsEditor::Apply(const QXObjects* inside, const QXStrings& include_lines, const QXStrings& exclude_lines) {
  if (Kind == kSourceContainer && inside) Work.Inside.Assign(*inside);
  // Masks are replaced only when edited; clearing IncludeWasEmpty makes Ok keep them.
  if (MasksEdited) {
    SetMasks(Work.MasksInclude, include_lines);
    SetMasks(Work.MasksExclude, exclude_lines);
    MasksEdited = false;
    IncludeWasEmpty = false;
    Changed = true;
  }
}

void QXDSPropsEditor::Ok(const QXObjects* inside) {
  // Generated masks are dropped when the source had no include mask and the memo was never edited.
  if (IncludeWasEmpty && !MasksEdited) Work.MasksInclude.Clear();
  // Unlike Apply, the Inside list is taken whatever the source's kind.
  if (inside) Work.Inside.Assign(*inside);
}
