/*
 * Builds the run page shared by the create page (page 6): a summary of the zone, a gauge and
 * current-file line inside a bevel, a hide box, and Back, Create and Stop. FormShow refills the
 * labels from the controller's working copy each time the page is shown. A Create click calls
 * BeginRun. If the engine is busy, BeginRun queues the click through WhenIdle; otherwise it hooks
 * the data module's OnProgress to Progress. bbCreateClick then creates or updates the zone, EndRun
 * unhooks, and Switch applies the Create row. Progress pumps events, so Stop and the hide box can
 * act in the middle of a run.
 */
#include "wizard/WCreate.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Qxfiles.h"
#include "search/Qxdatamodule.h"
#include "search/Qxtexts.h"
#include "wizard/Qxwizcontrol.h"
#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxpump.h"
#include "winbase/Qxtranslate.h"

namespace {
// The gauge's frame and the folder label, in design pixels.
constexpr int kPathWidth = 174;
// Also the minimum height of the current-file line, which ShowCurrentFile fits its path into.
constexpr int kFileHeight = 41;
}  // namespace

TFWRunPage::TFWRunPage(QXWizControl* wizard, const char* object_name, int number, const char* caption_key)
    : TFWizPage(wizard, object_name, number) {
  setWindowTitle(QLookupText(caption_key));
  // Value labels get no language key; FormShow fills in their text.
  auto value = [&](const char* name) {
    QLabel* l = MakeLabel(name, nullptr);
    l->setProperty(kTagProperty, -1);
    return l;
  };
  Label4 = MakeLabel("Label4", "WIZCREATE_Finfo");
  Label4->setWordWrap(true);
  Label6 = MakeLabel("Label6", "WIZCREATE_Fstat");
  QFont bold = Label6->font();
  bold.setBold(true);
  Label6->setFont(bold);
  Label1 = MakeLabel("Label1", "WIZCREATE_Fsearchzone");
  lbDBName = value("lbDBName");
  lbDBName->setFont(bold);
  Label3 = MakeLabel("Label3", "WIZCREATE_Findexfolder");
  lbPath = value("lbPath");
  lbPath->setWordWrap(true);
  Label2 = MakeLabel("Label2", "WIZSTAT_Ffiles");
  lbFiles = value("lbFiles");
  Label5 = MakeLabel("Label5", "WIZSTAT_Fsize");
  lbSize = value("lbSize");
  Label8 = MakeLabel("Label8", "WIZSTAT_Fneed");
  lbIndexSize = value("lbIndexSize");

  Bevel2 = new QFrame(this);
  Bevel2->setObjectName("Bevel2");
  Bevel2->setFrameShape(QFrame::StyledPanel);
  Bevel2->setFrameShadow(QFrame::Sunken);
  CGauge1 = new QProgressBar(Bevel2);
  CGauge1->setObjectName("CGauge1");
  // The range stays 0..1 until StartRunGauge sets the real count.
  CGauge1->setRange(0, 1);
  CGauge1->setValue(0);
  lbFile = new QLabel(QLookupText("WIZCREATE_Ffile"), Bevel2);
  lbFile->setObjectName("lbFile");
  lbFile->setTextFormat(Qt::PlainText);
  lbFile->setWordWrap(true);
  lbFile->setMinimumHeight(kFileHeight);
  lbFile->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Names and paths take the page's width, never widen it.
  for (QLabel* l : {Label4, lbDBName, lbPath, lbFile}) KeepLabelInPage(l);
  auto* bevel = new QVBoxLayout(Bevel2);
  bevel->setContentsMargins(8, 8, 8, 8);
  bevel->addWidget(CGauge1);
  bevel->addWidget(lbFile);
  Label7 = MakeLabel("Label7", "WIZSTAT_Finfo");
  Label7->setWordWrap(true);
  cbHide = new QCheckBox(QLookupText("WIZSTAT_CBhide"), this);
  cbHide->setObjectName("cbHide");
  connect(cbHide, &QCheckBox::clicked, this, &TFWRunPage::cbHideClick);

  bbBack = MakeButton("bbBack", "WIZSTAT_Bback");
  bbCreate = MakeButton("bbCreate", "WIZSTAT_BCreate");
  bbCancel = MakeButton("bbCancel", "WIZCREATE_Bstop");
  connect(bbBack, &QPushButton::clicked, this, &TFWRunPage::bbBackClick);
  connect(bbCreate, &QPushButton::clicked, this, [this] { bbCreateClick(); });
  connect(bbCancel, &QPushButton::clicked, this, &TFWRunPage::bbCancelClick);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(6);
  layout->addWidget(Label4);
  layout->addSpacing(4);
  layout->addWidget(Label6);
  auto* grid = new QGridLayout();
  grid->setContentsMargins(12, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(lbDBName, 0, 1);
  grid->addWidget(Label3, 1, 0, Qt::AlignTop);
  grid->addWidget(lbPath, 1, 1);
  grid->addWidget(Label2, 2, 0);
  grid->addWidget(lbFiles, 2, 1);
  grid->addWidget(Label5, 3, 0);
  grid->addWidget(lbSize, 3, 1);
  grid->addWidget(Label8, 4, 0);
  grid->addWidget(lbIndexSize, 4, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addSpacing(4);
  layout->addWidget(Bevel2);
  layout->addWidget(Label7);
  layout->addWidget(cbHide);
  layout->addStretch(1);
  AddButtonRow(layout, bbBack, bbCreate, bbCancel);
  resize(480, 420);
}

// The buttons and the hide box are reset each time, so a page left during a run or a queued start
// is usable again. Events are pumped before the labels are fitted to their widths.
void TFWRunPage::FormShow() {
  wc_->RestorePosition(this);
  bbCreate->setEnabled(true);
  bbCreate->setDefault(false);
  bbCancel->setEnabled(true);
  bbBack->setEnabled(true);
  cbHide->setChecked(false);
  bbCreate->setFocus();
  CGauge1->setValue(0);
  PumpWindowMessages();
  ShowFittedText(lbDBName, ToQString(wc_->Name));
  ShowFittedPath(lbPath, wc_->Folder, std::max(kPathWidth, lbPath->width()), path_height_);
  // Negative counts show as 0 before the cast to unsigned.
  lbIndexSize->setText(ToQString(SizeText(static_cast<uint64_t>(std::max<int64_t>(0, wc_->IndexEstimate)))));
  lbSize->setText(ToQString(SizeText(static_cast<uint64_t>(std::max<int64_t>(0, wc_->DocumentBytes)))));
  lbFiles->setText(QString::number(wc_->DocumentCount));
  lbFile->setText(QLookupText("WIZCREATE_Ffile"));
}

bool TFWRunPage::BeginRun() {
  // The first busy click disables the buttons and queues one retry. Later clicks only return
  // false. The retry is dropped if the page was hidden meanwhile.
  if (!wc_->EngineIdle()) {
    // A stopped run still ends: this one starts after it.
    if (!pending_) {
      pending_ = true;
      bbCreate->setEnabled(false);
      bbBack->setEnabled(false);
      wc_->WhenIdle([this] {
        pending_ = false;
        if (isVisible()) bbCreateClick();
      });
    }
    return false;
  }
  run_going_ = true;
  setCursor(Qt::WaitCursor);
  lbFile->setCursor(Qt::WaitCursor);
  bbBack->setEnabled(false);
  bbCreate->setEnabled(false);
  PumpWindowMessages();
  // A Stop left over from an earlier run must not end this one.
  StopRequested = false;
  if (QXDataModule* dm = wc_->DataModule()) dm->OnProgress = [this](int code, QXDbStat* stat) { Progress(code, stat); };
  // The gauge is first sized by the preview's count; kEventRunStart may resize it.
  StartRunGauge(CGauge1, wc_->DocumentCount);
  return true;
}

void TFWRunPage::EndRun() {
  // Unhooking stops later engine progress from reaching this page.
  if (QXDataModule* dm = wc_->DataModule()) dm->OnProgress = nullptr;
  unsetCursor();
  lbFile->unsetCursor();
  run_going_ = false;
}

void TFWRunPage::ShowCurrentFile(const std::string& path) {
  // The bevel's width minus its two 8-pixel margins, never below 1.
  ShowFittedPath(lbFile, path, std::max(1, Bevel2->width() - 16), kFileHeight);
}

void TFWRunPage::bbBackClick() { wc_->Switch(number_, this, QXWizEvent::kBack); }

void TFWRunPage::bbCancelClick() { wc_->Switch(number_, this, QXWizEvent::kStop); }

void TFWRunPage::cbHideClick() {
  // The page hides only while a run or a queued start has Back disabled; otherwise ticking the box
  // does nothing.
  if (cbHide->isChecked() && !bbBack->isEnabled()) hide();
}

// ---------------------------------------------------------------------------
// Create page

TFWCreate::TFWCreate(QXWizControl* wizard) : TFWRunPage(wizard, "FWCreate", kWizCreatePage, "WIZCREATE_Fcaption") {
  path_height_ = 30;
}

void TFWCreate::bbCreateClick() {
  QXDataModule* dm = wc_->DataModule();
  // Returns when there is no data module or when BeginRun queued the click.
  if (!dm || !BeginRun()) return;
  // The scope keeps EngineIdle false until the run returns, so other starts wait.
  QXWizControl::RunScope scope(*wc_);
  // The run keeps its own copies: a Stop closes the wizard (and empties the
  // working copy's name) before the run notices it.
  const std::string name = wc_->Name;
  QXRecBlock include(wc_->Include), exclude(wc_->Exclude);
  if (wc_->IsNew) {
    // For a new zone, Folder is the parent folder. Types are saved by name into the new zone's own
    // folder before indexing.
    if (dm->CreateBase(name, wc_->Folder, std::string(), wc_->ServerName, wc_->SubjectArea)) {
      wc_->SaveChosenTypes(name);
      dm->SetZoneDescriptors(name, include, exclude, std::string());
      dm->IndexZone(kModeCreate, name, &include, &exclude, &wc_->CollectSources());
    } else {
      // The data module reports nothing of its own here: without a word
      // the wizard would close as if the zone had been made.
      ShowWarning(this, LookupText("MSG_FWCREATE_FAILED"));
    }
  } else if (!dm->Zones->Find(name)) {
    // Dropped while the wizard was open (by another process): nothing to
    // change, and the user is told so rather than left with a closed
    // wizard.
    ShowWarning(this, FormatText(LookupText("MSG_FWCREATE_GONE"), {name}));
  } else {
    // The empty name writes into Folder, which is an existing zone's own folder.
    wc_->SaveChosenTypes(std::string());
    dm->SetZoneDescriptors(name, include, exclude, std::string());
    dm->IndexZone(kModeWizardUpdate, name, &include, &exclude, &wc_->CollectSources());
  }
  // EndRun comes before Switch, so the callback is gone by the time the page hides. Finish does
  // nothing if a Stop has already closed the wizard.
  EndRun();
  // Fills the gauge to the preview's count, clamped between 0 and its maximum.
  CGauge1->setValue(std::min(CGauge1->maximum(), std::max(0, wc_->DocumentCount)));
  wc_->Switch(number_, this, QXWizEvent::kCreate);
}

void TFWCreate::Progress(int code, QXDbStat* stat) {
  // With the hide box ticked, every progress event hides the page.
  if (cbHide->isChecked()) hide();
  if (code == kEventRunStart && stat) {
    StartRunGauge(CGauge1, stat->ChangedDocsCount);
  }
  if (code == kEventRunProgress && stat) {
    // Each file advances the gauge by one, capped at its maximum.
    CGauge1->setValue(std::min(CGauge1->maximum(), CGauge1->value() + 1));
    ShowCurrentFile(stat->Current);
  }
  // Pumping lets Stop and the hide box be handled while the index run goes on.
  PumpWindowMessages();
}
