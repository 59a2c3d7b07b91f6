// TFPSZ: the simple wizard's places page ("FPSZ", page 7): the predefined
// places that fit this computer (Qxpszmanager.h), each ticked; Next makes
// the zone's places and data sources from the ticked ones and goes to the
// process page, or with the classic-wizard box ticked to the select page.
#pragma once

#include <memory>

#include "wizard/WizPage.h"
#include "winbase/Qxicons.h"

class QCheckBox;
class QTreeWidget;
class QXDataSources;
class QXPSZManager;

class TFPSZ : public TFWizPage {
  Q_OBJECT

 public:
  // Reads the places file of the program folder.
  explicit TFPSZ(QXWizControl* wizard);
  ~TFPSZ() override;

  QXPSZManager& Places() const { return *places_; }
  // The data sources of the ticked places (rebuilt by every Next).
  QXDataSources& Sources() const { return *sources_; }
  // The place names of the ticked items, in list order.
  QXStrings TickedPlaces() const;

  QPushButton* NextButton() const { return bbNext; }
  QPushButton* CancelButton() const { return bbCancel; }
  QTreeWidget* PlaceList() const { return lvZones; }
  QCheckBox* ClassicWizardBox() const { return cbUseClassicWizard; }

 public slots:
  void bbNextClick();
  void bbCancelClick();
  void cbUseClassicWizardClick();

 protected:
  void FormShow() override;
  void EscapePressed() override { bbCancelClick(); }

 private:
  std::unique_ptr<QXPSZManager> places_;
  std::unique_ptr<QXDataSources> sources_;
  TImageList images_;

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QTreeWidget* lvZones;
  QCheckBox* cbUseClassicWizard;
  QPushButton* bbNext;
  QPushButton* bbCancel;
};
