#include "wizard/PSZ.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/Qxapp.h"
#include "core/Qxfiletypes.h"
#include "search/Qxdsconfig.h"
#include "wizard/Qxpszmanager.h"
#include "wizard/Qxwizcontrol.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxtranslate.h"

namespace {
// The place's name is the item's data.
constexpr int kPlaceRole = Qt::UserRole + 1;

// A place's caption and tip in the chosen language: the language file's
// "FormPSZ_<place>" and "FormPSZ_<place>Hint" when it has them, else the
// places file's Title and Description.
std::string PlaceText(const std::string& key, const std::string& fallback) {
  const std::string text = LookupText(key);
  return text.empty() ? fallback : text;
}
}  // namespace

TFPSZ::TFPSZ(QXWizControl* wizard) : TFWizPage(wizard, "FPSZ", kWizPlacesPage) {
  Label1 = MakeLabel("Label1", nullptr);
  Label1->setWordWrap(true);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label2 = MakeLabel("Label2", nullptr);
  Label2->setWordWrap(true);
  lvZones = new QTreeWidget(this);
  lvZones->setObjectName("lvZones");
  // Its items are the places, not language texts.
  lvZones->setProperty(kTagProperty, -1);
  lvZones->setColumnCount(1);
  lvZones->setHeaderHidden(true);
  lvZones->setRootIsDecorated(false);
  lvZones->setIconSize(images_.Size());
  Label3 = MakeLabel("Label3", nullptr);
  Label3->setWordWrap(true);
  cbUseClassicWizard = new QCheckBox(this);
  cbUseClassicWizard->setObjectName("cbUseClassicWizard");
  connect(cbUseClassicWizard, &QCheckBox::clicked, this, &TFPSZ::cbUseClassicWizardClick);
  bbNext = MakeButton("bbNext", nullptr);
  bbCancel = MakeButton("bbCancel", nullptr);
  bbNext->setDefault(true);
  connect(bbNext, &QPushButton::clicked, this, &TFPSZ::bbNextClick);
  connect(bbCancel, &QPushButton::clicked, this, &TFPSZ::bbCancelClick);
  TranslateForm(this, "FormPSZ");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(8);
  layout->addWidget(Label1);
  layout->addWidget(Label2);
  layout->addWidget(lvZones, 1);
  layout->addWidget(Label3);
  layout->addWidget(cbUseClassicWizard);
  AddButtonRow(layout, nullptr, bbNext, bbCancel);
  resize(480, 400);

  places_ = std::make_unique<QXPSZManager>(PlacesFilePath());
  sources_ = std::make_unique<QXDataSources>(std::string());
}

TFPSZ::~TFPSZ() = default;

void TFPSZ::FormShow() {
  // The places are read at every showing: a mail store registered since
  // the last one (fwtool mail add) is a place now.
  places_ = std::make_unique<QXPSZManager>(PlacesFilePath());
  lvZones->clear();
  images_ = TImageList(images_.Size());
  for (QXSZPlace* place : *places_) {
    if (!place || !place->Available) continue;
    QImage image(images_.Size(), QImage::Format_ARGB32_Premultiplied);
    if (!DrawIconLocation(image, Qt::white, place->GetIcon()))
      DrawIconLocation(image, Qt::white, Shell32IconLocation(1));
    const int index = images_.Add(QPixmap::fromImage(image));
    auto* item = new QTreeWidgetItem(lvZones);
    item->setText(0, ToQString(PlaceText("FormPSZ_" + place->Name, place->Title)));
    item->setIcon(0, QIcon(images_.Image(index)));
    item->setCheckState(0, Qt::Checked);
    item->setData(0, kPlaceRole, ToQString(place->Name));
    // The info tip.
    item->setToolTip(0, ToQString(PlaceText("FormPSZ_" + place->Name + "Hint", places_->GetDescription(place->Name))));
  }
  if (lvZones->topLevelItemCount() > 0) {
    lvZones->setCurrentItem(lvZones->topLevelItem(0));
    lvZones->setFocus();
  }
  cbUseClassicWizard->setChecked(false);
}

QXStrings TFPSZ::TickedPlaces() const {
  QXStrings names;
  for (int i = 0; i < lvZones->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvZones->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) names.push_back(FromQString(item->data(0, kPlaceRole).toString()));
  }
  return names;
}

void TFPSZ::cbUseClassicWizardClick() {
  const Qt::CheckState state = cbUseClassicWizard->isChecked() ? Qt::Unchecked : Qt::Checked;
  for (int i = 0; i < lvZones->topLevelItemCount(); ++i) lvZones->topLevelItem(i)->setCheckState(0, state);
}

void TFPSZ::bbNextClick() {
  const QXStrings ticked = TickedPlaces();
  const bool classic = cbUseClassicWizard->isChecked();
  // Nothing to make a zone of: an empty list as well, since the process
  // page would create a zone without a name and without places.
  if (ticked.empty() && !classic) {
    ShowWarning(this, LookupText("FormPSZ_NOITEMS"));
    return;
  }
  ApplyPlaces(*places_, ticked, AppPath, wc_->Include, wc_->Exclude, *sources_, wc_->Name);
  wc_->FromPlacesPage = classic;
  wc_->Switch(number_, this, classic ? QXWizEvent::kNextAlternative : QXWizEvent::kNext);
}

void TFPSZ::bbCancelClick() { wc_->Switch(number_, this, QXWizEvent::kCancel); }
