/*
 * Builds the rows of the data-source list from a QXDataSources configuration and keeps their check
 * marks. Fill copies the candidate entries into Items by name and mode, rebuilds the columns from
 * the mode bits, then adds a row for each entry Skipped lets through. Each row points into Items,
 * so Items must stay in step with rows_. SetChecked, Click and GetChecked move marks between the
 * rows and QXObjects lists, with Changed tracking edits. SortByColumn, InfoTip and FallbackIcon
 * serve the view.
 */
#include "dsui/Qxdslist.h"

#include <algorithm>

#include "core/Qxfiletypes.h"
#include "core/Recflags.h"
#include "search/Qxdsconfig.h"
#include "winbase/Qxlanguage.h"

namespace {

// An empty string counts as having no dot.
bool HasDot(const std::string& s) { return !s.empty() && s[0] == '.'; }

}  // namespace

QXDSList::QXDSList() = default;

QXObject* QXDSList::Entry(int row) const {
  return row >= 0 && row < RowCount() ? rows_[static_cast<size_t>(row)].entry : nullptr;
}

bool QXDSList::Skipped(const QXObject* e) const {
  // The words of every file are not a type of the source's own list.
  if (name_ == kUniconvSource && e->Name == kUniconvSource && !HasDot(e->Title)) return true;
  // Places sources have no types to offer; the sources page lists them all.
  if (config_->GetSourceKind(e->Name) == kSourcePlaces && mode_ != kDslvModeSources) return true;
  // In the all-types mode implicit types are hidden, except entries of the MIME source while it
  // has inside types.
  if (mode_ == kDslvModeAllTypes && (e->Flags & kTypeImplicit)) {
    const QXObjects* inside = config_->GetInsideTypes(kMimeSource);
    return !(e->Name == kMimeSource && inside && inside->Count() > 0);
  }
  return false;
}

void QXDSList::AddRow(QXObject* e) {
  QXDSListRow row;
  row.entry = e;
  row.texts.push_back(std::string());  // check column
  row.texts.push_back(std::string());  // icon column
  const bool words_of_files = e->Name == kUniconvSource && !HasDot(e->Title);
  // Columns 0 and 1 are always the check and icon columns, so texts from index 2 on stay aligned
  // one per column with columns_.
  for (size_t c = 2; c < columns_.size(); ++c) {
    switch (columns_[c].tag) {
      case kDslvTitle: row.texts.push_back(config_->GetTypeName(e->Title)); break;
      case kDslvExt: row.texts.push_back(words_of_files ? std::string() : e->Title); break;
      case kDslvName: row.texts.push_back(e->Name); break;
      // Only the low byte of the flags is described.
      case kDslvFlags: row.texts.push_back(DescribeFlags(e->Flags & 0xFF)); break;
      default: row.texts.push_back(std::string()); break;
    }
  }
  row.check_image = HasCheckColumn() ? kCheckOff : kCheckNone;
  row.icon = config_->GetIconFile(e->Title);
  rows_.push_back(std::move(row));
}

void QXDSList::Fill(const std::string& name, QXDataSources* config, int mode) {
  if (!config) return;
  config_ = config;
  name_ = name;
  mode_ = mode;
  rows_.clear();
  Items.Clear();

  if (!name.empty()) {
    if (const QXObjects* types = config->GetTypes(name)) Items.Assign(*types);
  } else if (mode & kDslvSources) {
    for (const QXDatasourceConfig* c : *config) Items.AddCopy(*c);
  } else {
    Items.Assign(config->BuildTypeCache());
  }

  columns_.clear();
  // The check column is always present, with width 0 when the mode lacks it, so column indices
  // never shift.
  columns_.push_back({kDslvCheck, (mode & kDslvCheck) ? 20 : 0, std::string()});
  columns_.push_back({0, 20, std::string()});
  if (mode & kDslvTitle) columns_.push_back({kDslvTitle, 180, LookupText("FDSProperties_dslvTitle")});
  if (mode & kDslvExt) columns_.push_back({kDslvExt, -1, LookupText("FDSProperties_dslvExt")});
  if (mode & kDslvName) columns_.push_back({kDslvName, -1, LookupText("FDSProperties_dslvName")});
  if (mode & kDslvFlags) columns_.push_back({kDslvFlags, -1, LookupText("FDSProperties_dslvFlags")});

  // Null entries are skipped as well as those Skipped rejects.
  for (QXObject* e : Items)
    if (e && !Skipped(e)) AddRow(e);
}

void QXDSList::Clear() {
  rows_.clear();
  Items.Clear();
  config_ = nullptr;
}

// Rows not in list are unchecked too; Changed is set when any row is checked but is never cleared
// here.
void QXDSList::SetChecked(const QXObjects& list) {
  for (QXDSListRow& r : rows_) {
    r.checked = IndexOfNameValue(list, r.entry->Name, r.entry->Title) >= 0;
    if (HasCheckColumn()) r.check_image = r.checked ? (ReadOnly ? kCheckOnReadOnly : kCheckOn) : kCheckOff;
    if (r.checked) Changed = true;
  }
}

QXObjects& QXDSList::GetChecked() {
  Checked.Clear();
  for (const QXDSListRow& r : rows_)
    if (r.checked) Checked.AddCopy(*r.entry);
  Changed = false;
  return Checked;
}

// A read-only list returns before flipping, so a click never sets the read-only image.
bool QXDSList::Click(int row, bool in_check_column) {
  if (ReadOnly || !HasCheckColumn() || !in_check_column || row < 0 || row >= RowCount()) return false;
  QXDSListRow& r = rows_[static_cast<size_t>(row)];
  r.checked = !r.checked;
  r.check_image = r.checked ? kCheckOn : kCheckOff;
  Changed = true;
  if (OnChange) OnChange();
  return true;
}

void QXDSList::SortByColumn(int column) {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return;
  const int tag = columns_[static_cast<size_t>(column)].tag;
  // The icon column has tag 0 and does not sort.
  if (tag == 0) return;
  const size_t c = static_cast<size_t>(column);
  std::stable_sort(rows_.begin(), rows_.end(), [&](const QXDSListRow& a, const QXDSListRow& b) {
    // Checked rows sort before unchecked ones; rows with equal marks keep their order.
    if (tag == kDslvCheck) return a.checked && !b.checked;
    // Plain byte strings, case-sensitive.
    return a.texts[c] < b.texts[c];
  });
}

// The language text comes first. Without one, sources show their configured description and types
// show "Indexed by " with the source's configured title; for example, "QXFiles" looks up
// "QXFiles_TITLE".
std::string QXDSList::InfoTip(int row) const {
  const QXObject* e = Entry(row);
  if (!e || !config_) return std::string();
  const std::string& s = e->Name;
  if (mode_ & kDslvSources) {
    const std::string t = LookupText(s + "_DESCRIPTION");
    return t.empty() ? config_->GetDescriptionValue(s, "DESCRIPTION") : t;
  }
  const std::string t = LookupText(s + "_TITLE");
  return t.empty() ? "Indexed by " + config_->GetDescriptionValue(s, "TITLE") : t;
}

std::string QXDSList::FallbackIcon(int row) const {
  const QXObject* e = Entry(row);
  std::string icon = e ? GetProgIdIconLocation(e->Name) : std::string();
  // Without a registered icon, the configuration's icon for an empty title is used.
  if (icon.empty() && config_) icon = config_->GetIconFile(std::string());
  return icon;
}
