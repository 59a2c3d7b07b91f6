/*
 * Builds the select page: radio buttons for the wizard's mode and a name box of zone names. Each
 * show sets the mode from wc_->IsNew, refills the box, refreshes the zone hint, and then clears
 * wc_->Changed. Mode clicks and name edits set Changed again. Next trims the name, checks it
 * against the current zone names, applies the selection only when something changed, and switches
 * on with an alternative event for the third mode.
 */
#include "wizard/WSelect.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Qxapp.h"
#include "core/Qxreg.h"
#include "platform/cp1251.h"
#include "search/Qxdatamodule.h"
#include "wizard/Qxwizcontrol.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxpump.h"

TFWSelect::TFWSelect(QXWizControl* wizard) : TFWizPage(wizard, "FWSelect", kWizSelectPage) {
  setWindowTitle(QLookupText("WIZS_Fcaption"));
  Label1 = MakeLabel("Label1", "WIZS_Ftext1");
  Label1->setWordWrap(true);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label2 = MakeLabel("Label2", "WIZS_Ftext2");
  Label2->setWordWrap(true);

  rgArea = new QGroupBox(QLookupText("WIZS_Fgroup"), this);
  rgArea->setObjectName("rgArea");
  auto* group = new QVBoxLayout(rgArea);
  auto* buttons = new QButtonGroup(rgArea);
  // Each button joins both the layout and one exclusive button group, and all of them share one
  // click slot, which reads the choice back through AreaIndex.
  auto radio = [&](const char* name, const char* key) {
    auto* r = new QRadioButton(QLookupText(key), rgArea);
    r->setObjectName(name);
    group->addWidget(r);
    buttons->addButton(r);
    connect(r, &QRadioButton::clicked, this, &TFWSelect::rgAreaClick);
    return r;
  };
  rbNew = radio("rgArea0", "WIZS_Fnew");
  rbChange = radio("rgArea1", "WIZS_Fchange");
  // Zones from predefined places only where the zone list is the user's own
  // (the facade always keeps it there).
  rbNewSimply = AppRootKey == kHKCU ? radio("rgArea2", "WIZS_FnewSimply") : nullptr;

  lbTextName = MakeLabel("lbTextName", "WIZS_Ftext3");
  cbTrains = new QComboBox(this);
  cbTrains->setObjectName("cbTrains");
  cbTrains->setMinimumWidth(300);
  // A typed name is not added to the list.
  cbTrains->setInsertPolicy(QComboBox::NoInsert);
  lbTextName->setBuddy(cbTrains);
  connect(cbTrains, &QComboBox::currentTextChanged, this, &TFWSelect::cbTrainsChange);

  bbBack = MakeButton("bbBack", "WIZS_Bback");
  bbNext = MakeButton("bbNext", "WIZS_Bnext");
  bbCancel = MakeButton("bbCancel", "WIZS_Bcancel");
  connect(bbBack, &QPushButton::clicked, this, &TFWSelect::bbBackClick);
  connect(bbNext, &QPushButton::clicked, this, &TFWSelect::bbNextClick);
  connect(bbCancel, &QPushButton::clicked, this, &TFWSelect::bbCancelClick);
  // Routes the name box's keys through eventFilter, so that Return or Enter acts as Next.
  cbTrains->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(10);
  layout->addWidget(Label1);
  layout->addWidget(Label2);
  layout->addWidget(rgArea);
  layout->addWidget(lbTextName);
  layout->addWidget(cbTrains);
  layout->addStretch(1);
  AddButtonRow(layout, bbBack, bbNext, bbCancel);
  resize(480, 360);
}

// rbNewSimply may be null, so it is tested first; no checked button also counts as 0.
int TFWSelect::AreaIndex() const {
  if (rbChange->isChecked()) return 1;
  if (rbNewSimply && rbNewSimply->isChecked()) return 2;
  return 0;
}

void TFWSelect::SetAreaIndex(int index) {
  // Index 2 without the third button, or any value other than 1 and 2, falls back to rbNew.
  QRadioButton* r = index == 1 ? rbChange : index == 2 && rbNewSimply ? rbNewSimply : rbNew;
  r->setChecked(true);
}

void TFWSelect::FillZoneList() {
  // Clearing and refilling would emit currentTextChanged at each step and run cbTrainsChange,
  // which sets Changed; callers run it once afterwards.
  const QSignalBlocker block(cbTrains);
  QXStrings names;
  wc_->GetZoneNames(names);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return plat::CompareSort(a, b) < 0; });
  cbTrains->clear();
  if (wc_->IsNew) {
    cbTrains->setEditable(true);
    for (const std::string& n : names) cbTrains->addItem(ToQString(n));
    // The default name is made unique against the existing zones. The index -1 picks no list item,
    // so the edit text shows that name.
    wc_->Name = wc_->UniqueZoneName(LookupText("NEW_SEARCH_ZONE_NAME"));
    cbTrains->setCurrentIndex(-1);
    cbTrains->setEditText(ToQString(wc_->Name));
    // No hint for a new zone: its name matches no zone yet.
    hint_on_ = false;
  } else {
    cbTrains->setEditable(false);
    for (const std::string& n : names) cbTrains->addItem(ToQString(n));
    // The match ignores case. An unknown name falls back to the first item, and an empty list to
    // -1.
    const int i = cbTrains->findText(ToQString(wc_->Name), Qt::MatchFixedString);
    cbTrains->setCurrentIndex(i >= 0 ? i : (cbTrains->count() > 0 ? 0 : -1));
    hint_on_ = true;
  }
  cbTrains->setToolTip(hint_on_ ? hint_ : QString());
}

void TFWSelect::FormShow() {
  wc_->RestorePosition(this);
  rgArea->setEnabled(true);
  // The third mode is never preselected: a new zone shows as 0.
  SetAreaIndex(wc_->IsNew ? 0 : 1);
  FillZoneList();
  if (AreaIndex() == 0) cbTrains->setFocus();
  else bbNext->setFocus();
  cbTrainsChange();
  PumpWindowMessages();
  // Cleared last because cbTrainsChange above sets it, so a plain show counts as unchanged.
  wc_->Changed = false;
}

void TFWSelect::rgAreaClick() {
  // Both new-zone modes set IsNew. For example, choosing 2 gives true, and only 1 clears it.
  wc_->IsNew = AreaIndex() != 1;
  FillZoneList();
  cbTrainsChange();
  wc_->Changed = true;
}

void TFWSelect::cbTrainsChange() {
  if (QXDataModule* dm = wc_->DataModule())
    hint_ = ToQString(dm->FormatZoneHint(FromQString(cbTrains->currentText()), LookupText("MAIN_HintSearchZone")));
  cbTrains->setToolTip(hint_on_ ? hint_ : QString());
  wc_->Changed = true;
}

void TFWSelect::bbNextClick() {
  const std::string name = TrimText(FromQString(cbTrains->currentText()));
  wc_->SavePosition(this);
  QXStrings names;
  wc_->GetZoneNames(names);
  const QXNameCheck check = CheckZoneName(name, wc_->IsNew, names);
  if (!check.ok()) {
    // The check itself chooses between an information box and a warning; in both cases the page
    // stays.
    if (check.plain_box) ShowInformation(this, LookupText(check.key));
    else ShowWarning(this, LookupText(check.key));
    return;
  }
  // An unchanged pass leaves the wizard's working data as it is.
  if (wc_->Changed) wc_->ApplySelection(name);
  wc_->Switch(number_, this, AreaIndex() == 2 ? QXWizEvent::kNextAlternative : QXWizEvent::kNext);
}

// This is the first page, so Back cancels the wizard.
void TFWSelect::bbBackClick() { bbCancelClick(); }

void TFWSelect::bbCancelClick() { wc_->Switch(number_, this, QXWizEvent::kCancel); }

bool TFWSelect::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cbTrains && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Returning true consumes the key, so the box does not also handle it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      bbNextClick();
      return true;
    }
  }
  return TFWizPage::eventFilter(watched, event);
}
