/*
 * Runs the wizard's final page. bbCreateClick makes the zone under a unique name, saves the
 * collected data sources into the zone's folder, sets its include and exclude descriptors and runs
 * the create pass. During that pass the data module calls Progress with event codes; Progress
 * updates the gauge, the labels and the wizard's running totals, and pumps events so the page
 * keeps repainting. After the run the page fills the gauge, waits CloseDelaySteps pumped steps and
 * tells the wizard it has started.
 */
#include "shell/wizard/WProcess.h"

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
#include "shell/wizard/Qxwizcontrol.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"

namespace {
// The gauge runs from 0 to this value; the range is set again at each run start.
constexpr int kGaugeMax = 1000;
}  // namespace

TFWProcess::TFWProcess(QXWizControl* wizard)
    : TFWRunPage(wizard, "FWProcess", kWizProcessPage, "WIZCREATE_Fcaption") {
  path_height_ = 42;
  // The page offers neither Back nor Create.
  bbBack->setVisible(false);
  bbCreate->setVisible(false);
}

void TFWProcess::bbCreateClick() {
  QXDataModule* dm = wc_->DataModule();
  // Does nothing when there is no data module or BeginRun refuses.
  if (!dm || !BeginRun()) return;
  QXWizControl::RunScope scope(*wc_);
  wc_->Name = wc_->UniqueZoneName(wc_->Name);
  lbDBName->setText(ToQString(wc_->Name));
  // The run keeps its own copies: a Stop closes the wizard (and empties the
  // working copy's name) before the run notices it.
  const std::string name = wc_->Name;
  QXRecBlock include(wc_->Include), exclude(wc_->Exclude);
  // When CreateBase fails, a warning is shown and nothing is indexed; EndRun, the full gauge and
  // the close delay still follow.
  if (dm->CreateBase(name, wc_->Folder, std::string(), wc_->ServerName, wc_->SubjectArea)) {
    QXDataSources& sources = wc_->CollectSources();
    // The zone's own folder, where the data module made it.
    if (const QXDbStat* info = dm->GetZoneInfo(name)) sources.SaveToZone(info->Path);
    dm->SetZoneDescriptors(name, include, exclude, std::string());
    dm->ProcessSearchZone(kModeCreate, name, &include, &exclude, &sources);
  } else {
    ShowWarning(this, LookupText("MSG_FWCREATE_FAILED"));
  }
  EndRun();
  // The gauge is shown full whatever position the progress reached.
  CGauge1->setValue(CGauge1->maximum());
  lbFile->setText(QLookupText("WIZCREATE_Ffile"));
  // With the default 10 steps of 100 ms the page stays about one second, pumping events between
  // sleeps so it keeps repainting.
  for (int i = 0; i < CloseDelaySteps; ++i) {
    PumpWizardEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  wc_->Switch(number_, this, QXWizEvent::kStarted);
}

void TFWProcess::Progress(int code, QXDbStat* stat) {
  // Checked at every progress event, so ticking the box during a run hides the page at the next
  // event.
  if (cbHide->isChecked()) hide();
  if (code == kEventRunStart && stat) {
    CGauge1->setRange(0, kGaugeMax);
    CGauge1->setValue(0);
    lbIndexSize->setText(ToQString(SizeToMbText(400)));
    lbSize->setText(ToQString(SizeToMbText(0)));
    lbFiles->setText("0");
  }
  if (code == kEventRunProgress && stat) {
    const int64_t n = stat->Processed;
    CGauge1->setValue(ProcessGaugePosition(n));
    // The wizard's totals follow each progress event; the document count is narrowed to 32 bits.
    wc_->DocumentCount = static_cast<int32_t>(n);
    wc_->DocumentBytes = stat->ProcessedSize;
    wc_->IndexEstimate = ::IndexEstimate(n, stat->ProcessedSize);
    // Negative values are clamped to 0 before the unsigned cast, so -5 bytes shows as 0 MB rather
    // than a huge size.
    lbSize->setText(ToQString(SizeToMbText(static_cast<uint64_t>(std::max<int64_t>(0, wc_->DocumentBytes)))));
    lbFiles->setText(QString::number(n));
    lbIndexSize->setText(ToQString(SizeToMbText(static_cast<uint64_t>(std::max<int64_t>(0, wc_->IndexEstimate)))));
    lbFile->setVisible(false);
    ShowCurrentFile(stat->Current);
    lbFile->setVisible(true);
  }
  // Pumped on every call, including codes this method does not handle.
  PumpWizardEvents();
}
