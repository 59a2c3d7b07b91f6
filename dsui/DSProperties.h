// TFDSProperties: the modal dialog in which the user looks at one data source
// and edits its part of the configuration: title, description, icon and help
// link; the types it is associated with (Add, Delete); for a container
// source the types processed inside its documents; its file-name masks. It
// edits a working copy (the manager copies it back on OK); adding and
// removing types act at once on the configuration lent to it. The rules are
// QXDSPropsEditor's.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "dsui/Qxdsprops.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeView;
class QXDSListView;

class TFDSProperties : public QDialog {
  Q_OBJECT

 public:
  explicit TFDSProperties(QWidget* parent = nullptr);
  ~TFDSProperties() override;

  // Shows the dialog modally for source name of config; info: opened for
  // information. Answers 1 for OK, 2 for Cancel.
  int Execute(QXDataSources* config, const std::string& name, bool info);
  // What Execute does before the dialog shows: the working copy, then
  // FormShow (whose list fills let pending events run, so they run before
  // the modal loop, never while the dialog is being shown).
  void Prepare(QXDataSources* config, const std::string& name, bool info);
  // Something changed: Apply becomes possible.
  void MarkChanged();
  std::string GetSourceText(const std::string& key) const { return editor_.SourceText(key); }

  bool IsChanged() const { return editor_.Changed; }
  bool TypesChanged() const { return editor_.TypesChanged; }
  void SetReadOnly(bool read_only) { editor_.ReadOnly = read_only; }
  bool IsReadOnly() const { return editor_.ReadOnly; }
  QXDatasourceConfig& WorkingCopy() { return editor_.Work; }
  QXDSPropsEditor& Editor() { return editor_; }
  QXDSListView* Associations() const { return assoc_.get(); }
  QXDSListView* Inside() const { return inside_.get(); }

  // Event handlers with the design's names.
  void FormShow();
  void pInformationShow();
  void pAssociationsShow();
  void pInsideShow();
  void pMasksShow();
  void sbAddClick();
  void sbDeleteClick();
  void edExtChange();
  void bbApplyClick();
  void bbOkClick();
  void bbCancelClick();
  void lbHelpClick();
  void mMasksIncludeChange();

  QTabWidget* Pages() const { return PC; }
  QPushButton* OkButton() const { return bbOk; }
  QPushButton* CancelButton() const { return bbCancel; }
  QPushButton* ApplyButton() const { return bbApply; }
  QLineEdit* ExtBox() const { return edExt; }
  QToolButton* AddButton() const { return sbAdd; }
  QToolButton* DeleteButton() const { return sbDelete; }
  QPlainTextEdit* IncludeMasks() const { return mMasksInclude; }
  QPlainTextEdit* ExcludeMasks() const { return mMasksExclude; }
  // The associations page's list of types.
  QTreeView* TypeList() const { return DSListView; }
  // The information page's picture of the source.
  QLabel* Picture() const { return Image; }
  QLabel* TitleLabel() const { return lbTitle; }
  QLabel* DescriptionLabel() const { return lbDescription; }

 public slots:
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The constructor's steps: the components of each area, then the signals.
  void BuildLeftStrip();
  void BuildInformationPage();
  void BuildAssociationsPage();
  void BuildInsidePage();
  void BuildMasksPage();
  void BuildButtons();
  void ConnectControls();
  void PageShown(int index);
  void ShowPage(int page);
  void SetLeftPicture(bool inside);
  std::unique_ptr<QXDSListView> assoc_;
  std::unique_ptr<QXDSListView> inside_;
  QXDSPropsEditor editor_;
  bool inside_filled_ = false;
  QString caption_;

  QWidget* ScrollBox1;
  QLabel* Image1;
  QLabel* Image2;
  QTabWidget* PC;
  QWidget* pInformation;
  QLabel* Image;
  QLabel* lbTitle;
  QLabel* lbDescription;
  QLabel* lbHelp;
  QWidget* pAssociations;
  QLabel* lbHelpText;
  QTreeView* DSListView;
  QLabel* Label1;
  QLineEdit* edExt;
  QToolButton* sbAdd;
  QToolButton* sbDelete;
  QWidget* pInside;
  QLabel* Label2;
  QTreeView* DSListViewInside;
  QWidget* pMasks;
  QLabel* lbMasksCaption;
  QGroupBox* gbMasksInclude;
  QPlainTextEdit* mMasksInclude;
  QGroupBox* gbMasksExclude;
  QPlainTextEdit* mMasksExclude;
  QPushButton* bbOk;
  QPushButton* bbCancel;
  QPushButton* bbApply;
};
