#include "wizard/WProcess.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/Qxfiles.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "search/Qxtexts.h"
#include "shell/Qxmainrules.h"
#include "wizard/Qxwizcontrol.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxpump.h"

namespace {
constexpr int kGaugeMax = 1000;
}  // namespace

TFWProcess::TFWProcess(QXWizControl* wizard)
    : TFWRunPage(wizard, "FWProcess", kWizProcessPage, "WIZCREATE_Fcaption") {
  path_height_ = 42;
  bbBack->setVisible(false);
  bbCreate->setVisible(false);
}

void TFWProcess::FormShow() {
  TFWRunPage::FormShow();
  ended_ = false;
  setWindowTitle(QLookupText("WIZCREATE_Fcaption"));
  Label4->setText(QLookupText("WIZCREATE_Finfo"));
  Label4->setToolTip(QString());
  Label7->setVisible(true);
  cbHide->setVisible(true);
  bbCancel->setText(QLookupText("WIZCREATE_Bstop"));
  CGauge1->setFormat("%p%");
}

void TFWProcess::bbCreateClick() {
  QXDataModule* dm = wc_->DataModule();
  if (!dm || !BeginRun()) return;
  QXWizControl::RunScope scope(*wc_);
  wc_->Name = wc_->UniqueZoneName(wc_->Name);
  ShowFittedText(lbDBName, ToQString(wc_->Name));
  // The run keeps its own copies: a Stop closes the wizard (and empties the
  // working copy's name) before the run notices it.
  const std::string name = wc_->Name;
  QXRecBlock include(wc_->Include), exclude(wc_->Exclude);
  bool ran = false;
  SetGaugeText(0);
  if (dm->CreateBase(name, wc_->Folder, std::string(), wc_->ServerName, wc_->SubjectArea)) {
    QXDataSources& sources = wc_->CollectSources();
    // The zone's own folder, where the data module made it.
    if (const QXDbStat* info = dm->GetZoneInfo(name)) sources.SaveToZone(info->Path);
    dm->SetZoneDescriptors(name, include, exclude, std::string());
    ran = dm->ProcessSearchZone(kModeCreate, name, &include, &exclude, &sources) == 1;
  } else {
    ShowWarning(this, LookupText("MSG_FWCREATE_FAILED"));
  }
  EndRun();
  CGauge1->setValue(CGauge1->maximum());
  lbFile->setText(QLookupText("WIZCREATE_Ffile"));
  // A run that ended here, seen: the page says what it did and what comes
  // next. Stopped, hidden or closed, the wizard ends as before.
  if (ran && !StopRequested.load() && isVisible() && wc_->Running) {
    ShowEnd(name);
    return;
  }
  for (int i = 0; i < CloseDelaySteps; ++i) {
    PumpWindowMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  wc_->Switch(number_, this, QXWizEvent::kStarted);
}

void TFWProcess::ShowEnd(const std::string& zone) {
  QXDataModule* dm = wc_->DataModule();
  QXRunEnd r;
  r.Zone = zone;
  if (dm) {
    r.Added = dm->LastRun.Added;
    r.Changed = dm->LastRun.Changed;
    r.Deleted = dm->LastRun.Deleted;
    r.Failed = dm->LastRun.Failed;
    r.NotRead = static_cast<int>(dm->FailedListings.size());
  }
  ended_ = true;
  setWindowTitle(QLookupText("WIZCREATE_FcaptionDone"));
  ShowFittedText(Label4, ToQString(FormatText(LookupText("WIZCREATE_Done"), {zone, RunCountsText(r, false)})) +
                            "\n\n" + QLookupText("WIZCREATE_Next"));
  Label7->setVisible(false);
  cbHide->setVisible(false);
  lbFile->clear();
  CGauge1->setValue(CGauge1->maximum());
  const QXDbStat* info = dm ? dm->GetZoneInfo(zone) : nullptr;
  SetGaugeText(info ? info->DocsCount : wc_->DocumentCount);
  bbCancel->setText(QLookupText("WIZCREATE_Bclose"));
  bbCancel->setDefault(true);
  bbCancel->setFocus();
  raise();
  activateWindow();
}

void TFWProcess::SetGaugeText(int64_t documents) {
  CGauge1->setFormat(ToQString(FormatText(LookupText("WIZCREATE_Gauge"), {std::to_string(documents)})));
}

void TFWProcess::bbCancelClick() {
  if (ended_) {
    ended_ = false;
    wc_->Switch(number_, this, QXWizEvent::kClose);
    return;
  }
  TFWRunPage::bbCancelClick();
}

void TFWProcess::EscapePressed() { bbCancelClick(); }

void TFWProcess::Progress(int code, QXDbStat* stat) {
  if (cbHide->isChecked()) hide();
  if (code == kEventRunStart && stat) {
    CGauge1->setRange(0, kGaugeMax);
    CGauge1->setValue(0);
    SetGaugeText(0);
    lbIndexSize->setText(ToQString(SizeText(400)));
    lbSize->setText(ToQString(SizeText(0)));
    lbFiles->setText("0");
  }
  if (code == kEventRunProgress && stat) {
    const int64_t n = stat->Processed;
    // The run walks and stores in one pass, so its total is not known: the
    // gauge counts the documents done on an empty bar (as the main window's
    // does), and fills only at the run's end; a share of a guessed total
    // filled it long before the run was over.
    SetGaugeText(n);
    wc_->DocumentCount = static_cast<int32_t>(n);
    wc_->DocumentBytes = stat->ProcessedSize;
    wc_->IndexEstimate = ::IndexEstimate(n, stat->ProcessedSize);
    lbSize->setText(ToQString(SizeText(static_cast<uint64_t>(std::max<int64_t>(0, wc_->DocumentBytes)))));
    lbFiles->setText(QString::number(n));
    lbIndexSize->setText(ToQString(SizeText(static_cast<uint64_t>(std::max<int64_t>(0, wc_->IndexEstimate)))));
    lbFile->setVisible(false);
    ShowCurrentFile(stat->Current);
    lbFile->setVisible(true);
  }
  PumpWindowMessages();
}
