// TFWType: the zone wizard's types page ("FWType", page 2): the data sources
// and file types the zone reads, ticked in the list of every offered type.
// A new zone starts with its places' default types; an existing one with
// the types its own configuration chose. Forced types (the defaults marked
// implicit) go with the zone whatever is ticked.
#pragma once

#include <memory>

#include "core/Qxobject.h"
#include "wizard/WizPage.h"

class QAction;
class QTreeView;
class QXDSManager;

class TFWType : public TFWizPage {
  Q_OBJECT

 public:
  explicit TFWType(QXWizControl* wizard);
  ~TFWType() override;

  QXDSManager* Manager() const { return manager_.get(); }
  QXObjects& ForcedTypes() { return forced_; }
  // The folder whose configuration the list stands for: an existing zone's
  // own folder, for a new zone AppDBPath + "/" + Name.
  std::string ZoneFolder() const;

  void PreselectDefaultTypes();
  void MergeForcedTypes();
  void SetMimeInsideTypes();

  QPushButton* NextButton() const { return bbNext; }
  QTreeView* SourceList() const { return DSListView; }
  QAction* PropertiesAction() const { return miProperties; }

 public slots:
  void bbNextClick();
  void bbBackClick();
  void bbCancelClick();

 protected:
  void FormShow() override;
  void EscapePressed() override { bbCancelClick(); }

 private:
  std::unique_ptr<QXDSManager> manager_;
  QXObjects forced_{"Forced"};

  QLabel* Label2;
  QLabel* Label4;
  QTreeView* DSListView;
  QAction* miInfo;
  QAction* miProperties;
  QPushButton* bbBack;
  QPushButton* bbNext;
  QPushButton* bbCancel;
};
