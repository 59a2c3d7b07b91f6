/*
 * Builds and runs the zone wizard's statistics page. The constructor lays out the zone's name, its
 * source types, the counts and the index-folder box. RunPreview runs when the page is shown with
 * Changed set, and its progress callback feeds ShowStats while the data module's preview runs. The
 * folder box is checked when the focus leaves it, after its dialog, and on Next. Only a folder
 * that passes edDirExit's check is written to AppDBPath, Folder and "DBPath". Back and Cancel go
 * straight to the controller's Switch.
 */
#include "wizard/Wstat.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/Qxapp.h"
#include "core/Qxfiles.h"
#include "core/Qxreg.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "wizard/Qxwizcontrol.h"
#include "winbase/Qttext.h"
#include "winbase/Qxfolderdlg.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxpump.h"
#include "winbase/Qxtranslate.h"

TFWstat::TFWstat(QXWizControl* wizard) : TFWizPage(wizard, "FWstat", kWizStatsPage) {
  setWindowTitle(QLookupText("WIZSTAT_Fcaption"));
  // Value labels get no language key and tag -1, and the mouse can select their text.
  auto value = [&](const char* name) {
    QLabel* l = MakeLabel(name, nullptr);
    l->setProperty(kTagProperty, -1);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  };
  Label3 = MakeLabel("Label3", "WIZSTAT_Fname");
  lbTrain = value("lbTrain");
  QFont bold = lbTrain->font();
  bold.setBold(true);
  lbTrain->setFont(bold);
  Label4 = MakeLabel("Label4", "WIZSTAT_Ftype");
  sbTypes = new QScrollArea(this);
  sbTypes->setObjectName("sbTypes");
  sbTypes->setWidgetResizable(true);
  // A fixed height keeps a long list of types scrolling inside the box instead of growing the
  // page.
  sbTypes->setFixedHeight(84);
  lbTypes = new QLabel(sbTypes);
  lbTypes->setObjectName("lbTypes");
  lbTypes->setProperty(kTagProperty, -1);
  lbTypes->setTextFormat(Qt::PlainText);
  lbTypes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbTypes->setContentsMargins(4, 2, 4, 2);
  sbTypes->setWidget(lbTypes);
  Label6 = MakeLabel("Label6", "WIZSTAT_Fstat");
  Label6->setFont(bold);
  Label2 = MakeLabel("Label2", "WIZSTAT_Ffiles");
  lbFiles = value("lbFiles");
  Label5 = MakeLabel("Label5", "WIZSTAT_Fsize");
  lbSize = value("lbSize");
  Label8 = MakeLabel("Label8", "WIZSTAT_Fneed");
  lbFree = value("lbFree");
  Label1 = MakeLabel("Label1", "WIZSTAT_lbIndexFolder");
  edDir = new QLineEdit(this);
  edDir->setObjectName("edDir");
  edDirButton = new QToolButton(this);
  edDirButton->setObjectName("edDirButton");
  edDirButton->setProperty(kTagProperty, -1);
  edDirButton->setText(QStringLiteral("..."));
  Label1->setBuddy(edDir);
  lbInfo = value("lbInfo");
  lbInfo->setWordWrap(true);
  // Leaves room for two lines of the wrapped folder information, whatever it holds.
  lbInfo->setMinimumHeight(2 * QFontMetrics(lbInfo->font()).height());
  // The zone's name and the folder's mount point take the page's width,
  // never widen it.
  KeepLabelInPage(lbTrain);
  KeepLabelInPage(lbInfo);

  bbBack = MakeButton("bbBack", "WIZSTAT_Bback");
  bbNext = MakeButton("bbNext", "WIZT_Bnext");
  bbCancel = MakeButton("bbCancel", "WIZSTAT_BCancel");
  connect(bbBack, &QPushButton::clicked, this, &TFWstat::bbBackClick);
  connect(bbNext, &QPushButton::clicked, this, &TFWstat::bbNextClick);
  connect(bbCancel, &QPushButton::clicked, this, &TFWstat::bbCancelClick);
  connect(edDirButton, &QToolButton::clicked, this, &TFWstat::edDirButtonClick);
  // Lets eventFilter see the box's focus-out events, which save the folder through edDirExit.
  edDir->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(6);
  auto* name = new QHBoxLayout();
  name->addWidget(Label3);
  name->addWidget(lbTrain, 1);
  layout->addLayout(name);
  layout->addWidget(Label4);
  layout->addWidget(sbTypes);
  layout->addSpacing(4);
  layout->addWidget(Label6);
  auto* grid = new QGridLayout();
  grid->setContentsMargins(12, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->addWidget(Label2, 0, 0);
  grid->addWidget(lbFiles, 0, 1);
  grid->addWidget(Label5, 1, 0);
  grid->addWidget(lbSize, 1, 1);
  grid->addWidget(Label8, 2, 0);
  grid->addWidget(lbFree, 2, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addSpacing(4);
  layout->addWidget(Label1);
  auto* dir = new QHBoxLayout();
  dir->setSpacing(2);
  dir->addWidget(edDir, 1);
  dir->addWidget(edDirButton);
  layout->addLayout(dir);
  layout->addWidget(lbInfo);
  layout->addStretch(1);
  AddButtonRow(layout, bbBack, bbNext, bbCancel);
  resize(480, 420);
}

void TFWstat::FormShow() {
  wc_->RestorePosition(this);
  if (isVisible()) bbNext->setFocus();
  edDir->setText(PathToQString(wc_->Folder));
  // Only a new zone may change its index folder; for an existing zone the box and its button are
  // off.
  edDir->setEnabled(wc_->IsNew);
  edDirButton->setEnabled(wc_->IsNew);
  PumpWindowMessages();
}

void TFWstat::ShowStats(int64_t count, bool force, int64_t bytes) {
  // The counts reach the controller before the refresh check, so a skipped repaint still leaves
  // them current.
  wc_->DocumentCount = static_cast<int32_t>(count);
  wc_->DocumentBytes = bytes;
  if (!StatsRefreshDue(count, force)) return;
  lbFiles->setText(QString::number(count));
  lbFiles->repaint();
  PumpWindowMessages();
  // A negative byte total is shown as a size of zero.
  lbSize->setText(ToQString(SizeText(static_cast<uint64_t>(bytes < 0 ? 0 : bytes))));
  lbSize->repaint();
  // The index estimate is worked out again from count and bytes on each shown refresh, and lbFree
  // shows it.
  wc_->IndexEstimate = ::IndexEstimate(count, bytes);
  lbFree->setText(ToQString(SizeText(static_cast<uint64_t>(wc_->IndexEstimate))));
  PumpWindowMessages();
}

void TFWstat::StatPageProgress(int, QXDbStat* stat) {
  if (stat) ShowStats(stat->Processed, false, stat->ProcessedSize);
}

bool TFWstat::CheckIndexFolder() {
  const QXFolderCheck check = ::CheckIndexFolder(QStringToPath(edDir->text()), wc_->IndexEstimate, wc_->VolumeQuery);
  ShowFittedText(lbInfo, ToQString(check.info));
  if (!check.ok) ShowWarning(this, check.info);
  return check.ok;
}

void TFWstat::RunPreview() {
  if (!wc_->Changed) return;
  QXDataModule* dm = wc_->DataModule();
  if (!dm) return;
  // While the engine is busy, only one waiting callback is queued, and a second call returns at
  // once. When the engine is idle, the callback runs the preview if the page is visible, or turns
  // Next back on.
  if (!wc_->EngineIdle()) {
    // A stopped run still ends: this preview starts after it.
    if (pending_) return;
    pending_ = true;
    bbNext->setEnabled(false);
    wc_->WhenIdle([this] {
      pending_ = false;
      if (isVisible()) RunPreview();
      else bbNext->setEnabled(true);
    });
    return;
  }
  QXWizControl::RunScope scope(*wc_);
  previewing_ = true;
  // Cleared so that a stop left from an earlier run does not count for this one (see the Changed
  // test at the end).
  StopRequested = false;
  // During the run, Back is the default button and Next stays off until the counts are final.
  bbBack->setDefault(true);
  bbNext->setDefault(false);
  bbNext->setEnabled(false);

  ShowFittedText(lbTrain, ToQString(wc_->Name));
  QString types;
  for (const QXDatasourceConfig* c : wc_->CollectSources()) {
    const QString t = ToQString(wc_->Sources->GetTypeName(c->Title));
    // Each type name is listed once. For example, two sources of type Mail and one of type Web
    // give "Mail;\nWeb;\n".
    if (!types.contains(t)) types += t + ";\n";
  }
  lbTypes->setText(types);
  edDir->setText(PathToQString(wc_->Folder));
  CheckIndexFolder();
  // Forced zeros replace the previous run's counts before this run starts.
  ShowStats(0, true, 0);

  setCursor(Qt::WaitCursor);
  bbNext->setCursor(Qt::WaitCursor);
  // The callback is set for this run only and cleared right after it, so later runs do not report
  // to this page.
  dm->OnProgress = [this](int code, QXDbStat* stat) { StatPageProgress(code, stat); };
  // The run keeps its own copies: pages shown meanwhile may change the
  // working copy (the wizard may even be closed) before it notices a stop.
  const std::string name = wc_->Name;
  QXRecBlock include(wc_->Include), exclude(wc_->Exclude);
  dm->Preview(wc_->IsNew ? kModePreviewNew : kModeWizardUpdate, name, &include, &exclude, &wc_->CollectSources());
  dm->OnProgress = nullptr;
  // A forced final refresh shows the totals the progress calls left in the controller, even when
  // StatsRefreshDue skipped the last of them.
  ShowStats(wc_->DocumentCount, true, wc_->DocumentBytes);

  bbBack->setDefault(false);
  // A preview that waits to run keeps Next off until it has run.
  bbNext->setEnabled(!pending_);
  bbNext->setDefault(true);
  bbNext->setFocus();
  unsetCursor();
  bbNext->unsetCursor();
  previewing_ = false;
  // A preview stopped by Back runs again when the page is shown again.
  if (!StopRequested.load()) wc_->Changed = false;
  PumpWindowMessages();
}

void TFWstat::edDirExit() {
  // A refused folder leaves AppDBPath, Folder and the setting as they were; CheckIndexFolder has
  // already warned.
  if (!CheckIndexFolder()) return;
  AppDBPath = IndexFolderSetting(QStringToPath(edDir->text()));
  wc_->Folder = AppDBPath;
  RegWriteString(AppRootKey, AppRegistryPath(), "DBPath", AppDBPath);
}

void TFWstat::edDirButtonClick() {
  TFolderDialog dialog;
  dialog.Title = LookupText("WIZCREATE_Findexfolder");
  dialog.Directory = QStringToPath(edDir->text());
  // A cancelled dialog leaves the box's text unchanged.
  if (!dialog.Execute(this)) return;
  edDir->setText(PathToQString(dialog.Directory));
  edDirAfterDialog();
}

bool TFWstat::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the box for another control of the page (not the page losing
  // the focus to another window).
  if (watched == edDir && event->type() == QEvent::FocusOut && edDir->isEnabled()) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) edDirExit();
  }
  return TFWizPage::eventFilter(watched, event);
}

void TFWstat::bbNextClick() {
  wc_->SavePosition(this);
  // The position is saved first; Next is refused with a warning when the preview counted no
  // documents.
  if (wc_->DocumentCount == 0) {
    ShowWarning(this, LookupText("MSG_FWSTAT_NOFILES"));
    return;
  }
  if (!CheckIndexFolder()) return;
  // Folder takes the box's text as typed, while edDirExit stores the IndexFolderSetting form.
  wc_->Folder = QStringToPath(edDir->text());
  wc_->Switch(number_, this, QXWizEvent::kNext);
}

// Previewing() tells the controller whether a preview is running or waiting to run.
void TFWstat::bbBackClick() { wc_->Switch(number_, this, QXWizEvent::kBack, Previewing()); }

void TFWstat::bbCancelClick() { wc_->Switch(number_, this, QXWizEvent::kCancel); }
