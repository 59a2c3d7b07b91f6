// QXDSManager: owns a data-source configuration (always read from the
// settings) and, when given a list view, a QXDSListView on it. It opens the
// plug-in properties dialog for the selected source, and reads, checks and
// saves the types chosen for a zone. The options dialog's plug-in page uses
// it in view mode 1 (sources), the zone wizard's types page in view mode 0
// (every offered type with check marks).
//
// When the list view has actions (its popup menu, Qt::ActionsContextMenu)
// at construction, the first one opens the dialog for information and the
// second for editing; a double click runs the first.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

#include "search/Qxdsconfig.h"
#include "dsui/DSProperties.h"

class QTreeView;
class QXDSListView;

class QXDSManager : public QObject {
  Q_OBJECT

 public:
  // source: empty for the settings, else a zone folder (kept as text only;
  // the configuration is the settings' whatever it says).
  explicit QXDSManager(const std::string& source, QTreeView* list_view = nullptr);
  ~QXDSManager() override;
  QXDSManager(const QXDSManager&) = delete;
  QXDSManager& operator=(const QXDSManager&) = delete;

  // Keeps the text and reads the configuration anew from it (the settings
  // when empty, else the zone folder's database.ini).
  void SetSource(const std::string& source);
  // Only the text: what Refresh and Save work on, without reading.
  void SetSourceText(const std::string& source) { source_ = source; }
  const std::string& GetSource() const { return source_; }
  // 0: the types page (mode 1329); any other value: the sources page (mode
  // 609). Refreshes; answers the mode.
  int SetViewMode(int mode);
  int GetViewMode() const { return view_mode_; }
  // Refills the list (nothing without one); with a source text, checks the
  // configuration's selection.
  void Refresh();
  // The same fill, keeping the rows that were checked.
  void RefreshKeepChecks();
  // Opens the properties dialog for the selected entry's source (nothing
  // without a selection); on OK copies its working copy back, saves to the
  // settings when SaveToSettings is set, and refills when types changed.
  void ShowProperties(bool info);
  void OnInfo() { ShowProperties(true); }
  void OnProperties() { ShowProperties(false); }

  bool IsReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  // With a list: the last dialog reported a change, or marks changed.
  bool IsModified() const;
  // With a list: at least one row is checked (clears the changed flag).
  bool HasChecked();
  QXObjects& GetSelection() { return config_->Selection; }
  // Without a list, answers list unchanged; else the selection becomes a
  // copy of it, the list checks it, and the selection is answered.
  const QXObjects& SetSelection(const QXObjects& list);
  // With a source text and a list: appends the checked entries the selection
  // lacks (by Title), then makes target a copy of the configuration.
  void CopySelectionTo(QXDataSources& target);
  // Checks a zone's chosen types and lays its per-source lists over the
  // configuration.
  void CheckZoneTypes(const std::string& folder);
  // Writes the settings (empty source text) or the zone's database.ini: the
  // selection's types with a list, the whole configuration without one.
  // Answers 1 when written.
  int Save();

  QXDataSources& Configuration() { return *config_; }
  QXDSListView* List() const { return list_.get(); }
  // The last dialog opened (owned), or null.
  TFDSProperties* Dialog() const { return dialog_.data(); }

  // Dialog edits are written to the settings at once (the zone wizard clears
  // it).
  bool SaveToSettings = true;

 private:
  void FillList();
  int view_mode_ = 0;
  bool read_only_ = false;
  // Owned; a child of the list's window, so Qt may have deleted it with
  // that window.
  QPointer<TFDSProperties> dialog_;
  std::string source_;
  std::unique_ptr<QXDataSources> config_;
  std::unique_ptr<QXDSListView> list_;
};
