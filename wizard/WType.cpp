/*
 * Builds the types page: a tree view driven by a data-source manager, with Info and Properties
 * actions as its context menu. Each show refills the list when the zone folder differs from the
 * manager's source or the wizard changed. A new zone then gets the default types of its included
 * places, while an existing zone gets the types its folder's configuration checks, plus the types
 * read inside mail. Next merges the forced types into the selection, sets the MIME inside types
 * when they are touched, and requires at least one chosen or ticked type.
 */
#include "wizard/WType.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/Qxdatabase.h"
#include "core/Qxapp.h"
#include "platform/path.h"
#include "search/Qxdsconfig.h"
#include "dsui/Qxdslistview.h"
#include "dsui/Qxdsmanager.h"
#include "wizard/Qxwizcontrol.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxpump.h"

TFWType::TFWType(QXWizControl* wizard) : TFWizPage(wizard, "FWType", kWizTypesPage) {
  setWindowTitle(QLookupText("WIZT_Fcaption"));
  Label2 = MakeLabel("Label2", "WIZT_Ftext1");
  Label2->setWordWrap(true);
  QFont bold = Label2->font();
  bold.setBold(true);
  Label2->setFont(bold);
  Label4 = MakeLabel("Label4", "WIZT_Ftext2");
  Label4->setWordWrap(true);
  Label4->setVisible(false);
  DSListView = new QTreeView(this);
  DSListView->setObjectName("DSListView");
  // The popup menu (PopupMenu1) is the view's actions; the manager takes
  // them over when it is made.
  miInfo = new QAction(QLookupText("OPTIONS_miInfo"), DSListView);
  miInfo->setObjectName("miInfo");
  miProperties = new QAction(QLookupText("OPTIONS_miProperties"), DSListView);
  miProperties->setObjectName("miProperties");
  DSListView->addAction(miInfo);
  DSListView->addAction(miProperties);
  DSListView->setContextMenuPolicy(Qt::ActionsContextMenu);
  // Made with no source; FormShow gives it the zone folder before the first fill.
  manager_ = std::make_unique<QXDSManager>(std::string(), DSListView);
  // Property edits stay with the zone; the settings are not changed.
  manager_->SaveToSettings = false;
  manager_->SetViewMode(0);

  bbBack = MakeButton("bbBack", "WIZT_Bback");
  bbNext = MakeButton("bbNext", "WIZT_Bnext");
  bbCancel = MakeButton("bbCancel", "WIZT_Bcancel");
  bbNext->setDefault(true);
  connect(bbBack, &QPushButton::clicked, this, &TFWType::bbBackClick);
  connect(bbNext, &QPushButton::clicked, this, &TFWType::bbNextClick);
  connect(bbCancel, &QPushButton::clicked, this, &TFWType::bbCancelClick);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(8);
  layout->addWidget(Label2);
  layout->addWidget(Label4);
  layout->addWidget(DSListView, 1);
  AddButtonRow(layout, bbBack, bbNext, bbCancel);
  resize(480, 420);
}

// The manager and its list binding go before the view.
TFWType::~TFWType() { manager_.reset(); }

// A new zone's folder follows its name, so a rename on the select page changes the folder and
// makes FormShow refill the list.
std::string TFWType::ZoneFolder() const {
  if (!wc_->IsNew) return wc_->Folder;
  return plat::path::Join(AppDBPath, ZoneFolderName(wc_->Name));
}

void TFWType::FormShow() {
  wc_->RestorePosition(this);
  const std::string folder = ZoneFolder();
  // Without either condition, the ticks made earlier on this page stay when the user returns.
  if (manager_->GetSource() != folder || wc_->Changed) {
    if (manager_->Configuration().Count() == 0) manager_->SetSource(std::string());
    manager_->SetSourceText(folder);
    manager_->Refresh();
    // The forced types belong to the zone the list is filled for.
    forced_.Clear();
    if (wc_->IsNew) {
      PreselectDefaultTypes();
    } else {
      manager_->CheckZoneTypes(wc_->Folder);
      // A mail zone keeps the types its attachments are read with (its
      // own Inside list).
      if (QXDSListView* list = manager_->List()) {
        QXObjects ticked("Ticked");
        ticked.Assign(list->GetChecked());
        ::AddInsideTypes(manager_->Configuration(), forced_, ticked);
        list->SetChecked(ticked);
      }
    }
  }
  // Cleared on each show, so Next's check depends on the ticks and on the forced types merged at
  // that point.
  manager_->GetSelection().Clear();
  DSListView->setFocus();
  PumpWindowMessages();
}

void TFWType::PreselectDefaultTypes() {
  QXObjects ticked("Ticked");
  ::PreselectDefaultTypes(wc_->Include, manager_->Configuration(), ticked, forced_);
  // A mail store's messages come with the types of their attachments.
  ::AddInsideTypes(manager_->Configuration(), forced_, ticked);
  // Without a list nothing is ticked; the forced types are still kept.
  if (QXDSListView* list = manager_->List()) list->SetChecked(ticked);
}

// The forced types go into the selection, so they stay with the zone even when unticked.
void TFWType::MergeForcedTypes() { ::MergeForcedTypes(forced_, manager_->GetSelection()); }

void TFWType::SetMimeInsideTypes() {
  QXDSListView* list = manager_->List();
  if (!list) return;
  ::SetMimeInsideTypes(manager_->Configuration(), list->GetChecked());
}

void TFWType::bbNextClick() {
  wc_->SavePosition(this);
  if (manager_->IsModified()) wc_->Changed = true;
  MergeForcedTypes();
  QXDSListView* list = manager_->List();
  // The MIME inside types are set only when the forced or ticked types touch a MIME source.
  if (list && ::TouchesMimeSource(forced_, list->GetChecked())) SetMimeInsideTypes();
  // The check runs after the merge, so forced types alone are enough to pass it.
  if (manager_->GetSelection().Count() == 0 && !manager_->HasChecked()) {
    ShowWarning(this, LookupText("MSG_FWTYPE_DEF"));
    return;
  }
  wc_->Switch(number_, this, QXWizEvent::kNext);
}

// Back and Cancel leave the ticks and the forced list as they are; the controller decides what
// follows.
void TFWType::bbBackClick() { wc_->Switch(number_, this, QXWizEvent::kBack); }

void TFWType::bbCancelClick() { wc_->Switch(number_, this, QXWizEvent::kCancel); }
