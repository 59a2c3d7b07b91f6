/*
 * Builds the folders page: a folder tree whose marks are bound, through a tree binding made on the
 * view and the wizard's data module, to the wizard's include and exclude lists. Each show restores
 * the page's position and reloads the tree only on the first show or after an earlier page changed
 * the zone. Next refuses a zone with no included place, marks the wizard changed when the tree was
 * edited, and hands control to the wizard controller. Back and Cancel only switch pages.
 */
#include "wizard/WDir.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "search/Qxdatamodule.h"
#include "dsui/Qxdirtreeview.h"
#include "wizard/Qxwizcontrol.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxpump.h"

TFWDir::TFWDir(QXWizControl* wizard) : TFWizPage(wizard, "FWDir", kWizFoldersPage) {
  setWindowTitle(QLookupText("WIZF_Fcaption"));
  Label1 = MakeLabel("Label1", "WIZF_Ftext1");
  Label1->setWordWrap(true);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label2 = MakeLabel("Label2", "WIZF_Ftext2");
  Label2->setWordWrap(true);
  tvDir = new QTreeView(this);
  tvDir->setObjectName("tvDir");
  tree_ = std::make_unique<QXDirTreeView>(tvDir, wizard->DataModule());

  bbBack = MakeButton("bbBack", "WIZS_Bback");
  bbNext = MakeButton("bbNext", "WIZS_Bnext");
  bbCancel = MakeButton("bbCancel", "WIZS_Bcancel");
  bbNext->setDefault(true);
  connect(bbBack, &QPushButton::clicked, this, &TFWDir::bbBackClick);
  connect(bbNext, &QPushButton::clicked, this, &TFWDir::bbNextClick);
  connect(bbCancel, &QPushButton::clicked, this, &TFWDir::bbCancelClick);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(8);
  layout->addWidget(Label1);
  layout->addWidget(Label2);
  layout->addWidget(tvDir, 1);
  AddButtonRow(layout, bbBack, bbNext, bbCancel);
  resize(480, 420);
}

// The tree binding goes before the view it is bound to.
TFWDir::~TFWDir() { tree_.reset(); }

void TFWDir::FormShow() {
  tvDir->setFocus();
  wc_->RestorePosition(this);
  PumpWindowMessages();
  // Reloading only in these two cases keeps marks made here when the user goes Back and returns; a
  // changed zone on an earlier page needs the tree rebuilt from its lists.
  if (!tree_->IsLoaded() || wc_->Changed)
    // Clicks change the marks, for a zone being changed too: a folder it
    // holds can be unticked, and the next update drops its documents.
    tree_->Load(wc_->Name, &wc_->Include, false, kTreeClicks, &wc_->Exclude);
  // Opens the first top-level row so its children show; an empty model is left as it is.
  if (tvDir->model() && tvDir->model()->rowCount() > 0) tvDir->expand(tvDir->model()->index(0, 0));
  tvDir->viewport()->update();
  PumpWindowMessages();
}

void TFWDir::bbNextClick() {
  wc_->SavePosition(this);
  // With no included place the zone would have nothing to read, so the page stays open.
  if (wc_->Include.Count() == 0) {
    ShowWarning(this, LookupText("MSG_FWDIR_DEF"));
    return;
  }
  // This only ever sets Changed, never clears it, so a change made on an earlier page is kept.
  if (tree_->IsChanged()) wc_->Changed = true;
  wc_->Switch(number_, this, QXWizEvent::kNext);
}

void TFWDir::bbBackClick() { wc_->Switch(number_, this, QXWizEvent::kBack); }

void TFWDir::bbCancelClick() { wc_->Switch(number_, this, QXWizEvent::kCancel); }
