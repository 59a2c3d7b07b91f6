/*
 * Owns a data-source configuration, an optional list binding on a tree view, and the properties
 * dialog last opened. Refresh and RefreshKeepChecks refill the list through FillList, in a mode
 * chosen from view_mode_, and then restore marks. ShowProperties recreates the dialog each time
 * and writes an accepted working copy back into the configuration. Save picks its target from the
 * source text and whether a list exists.
 */
#include "dsui/Qxdsmanager.h"

#include <QAction>
#include <QTreeView>

#include "core/Qxapp.h"
#include "dsui/DSProperties.h"
#include "dsui/Qxdslistview.h"

QXDSManager::QXDSManager(const std::string& source, QTreeView* list_view)
    : source_(source), config_(std::make_unique<QXDataSources>(std::string())) {
  if (!list_view) return;
  list_ = std::make_unique<QXDSListView>(list_view);
  const QList<QAction*> actions = list_view->actions();
  // Actions are connected only at construction; actions added to the view later are not connected.
  if (actions.size() > 0) connect(actions[0], &QAction::triggered, this, &QXDSManager::OnInfo);
  if (actions.size() > 1) connect(actions[1], &QAction::triggered, this, &QXDSManager::OnProperties);
}

// The QPointer answers null when Qt has already deleted the dialog with its parent window, and
// deleting null does nothing.
QXDSManager::~QXDSManager() { delete dialog_.data(); }

void QXDSManager::SetSource(const std::string& source) {
  source_ = source;
  // The rows refer to the configuration being replaced.
  if (list_) list_->Clear();
  config_ = std::make_unique<QXDataSources>(source);
}

int QXDSManager::SetViewMode(int mode) {
  view_mode_ = mode;
  Refresh();
  return view_mode_;
}

void QXDSManager::FillList() {
  list_->SetReadOnly(read_only_);
  // A view mode of 0 lists every type and any other value lists the sources; callers make sure
  // list_ exists.
  list_->Fill(std::string(), config_.get(), view_mode_ ? kDslvModeSources : kDslvModeAllTypes);
}

void QXDSManager::Refresh() {
  if (!list_) return;
  FillList();
  if (!source_.empty()) list_->SetChecked(config_->Selection);
}

void QXDSManager::RefreshKeepChecks() {
  if (!list_) return;
  // The marks are copied before the fill, because GetChecked's list belongs to the binding.
  QXObjects checked("Checked");
  checked.Assign(list_->GetChecked());
  FillList();
  list_->SetChecked(checked);
}

void QXDSManager::ShowProperties(bool info) {
  // Only one dialog exists at a time, and one is created even when nothing is selected, so
  // Dialog() is non-null afterwards.
  delete dialog_.data();
  dialog_ = new TFDSProperties(list_ ? list_->View() : nullptr);
  const QXObject* selected = list_ ? list_->GetSelectedData() : nullptr;
  if (!selected) return;
  const std::string name = selected->Name;
  dialog_->SetReadOnly(read_only_);
  // Any result other than 1 leaves the configuration as it is.
  if (dialog_->Execute(config_.get(), name, info) != 1) return;
  if (QXDatasourceConfig* mine = config_->Find(name)) mine->Assign(&dialog_->WorkingCopy());
  if (SaveToSettings) config_->SaveToRegistry(AppRootKey);
  if (dialog_->TypesChanged()) RefreshKeepChecks();
}

bool QXDSManager::IsModified() const {
  if (!list_) return false;
  return (dialog_ && dialog_->IsChanged()) || list_->IsChanged();
}

bool QXDSManager::HasChecked() { return list_ && list_->GetChecked().Count() > 0; }

const QXObjects& QXDSManager::SetSelection(const QXObjects& list) {
  if (!list_) return list;
  // Skips the copy when list is the selection itself, for example when GetSelection() is passed
  // back in.
  if (&list != &config_->Selection) config_->Selection.Assign(list);
  list_->SetChecked(config_->Selection);
  return config_->Selection;
}

void QXDSManager::CopySelectionTo(QXDataSources& target) {
  if (source_.empty() || !list_) return;
  config_->Selection.AddMissing(list_->GetChecked());
  target.Assign(*config_);
}

void QXDSManager::CheckZoneTypes(const std::string& folder) {
  if (folder.empty()) return;
  QXDataSources zone(folder);
  // The zone's selection is checked first; only then are its per-source lists laid over the
  // configuration.
  SetSelection(zone.Selection);
  config_->UpdateConfigsFrom(zone);
}

int QXDSManager::Save() {
  if (source_.empty()) return config_->SaveToRegistry(AppRootKey);
  if (list_) {
    // Called only to clear the binding's changed flag; SaveSelectionToZone writes the
    // configuration's selection.
    list_->GetChecked();
    return config_->SaveSelectionToZone(source_);
  }
  return config_->SaveToZone(source_);
}
