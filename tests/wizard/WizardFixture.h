// What the zone wizard's tests share: a private world with the
// installation's settings and English texts, a data module with the main
// window's callback recorded, and a controller over it; helpers to reach a
// page and read the message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxkernel.h"
#include "core/Qxreg.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "shell/Qxuiform.h"
#include "shell/Startup.h"
#include "wizard/Qxwizcontrol.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qxlanguage.h"

namespace fwtest {

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitProgramValues();
    ResetLanguage();
    LanguageFilePath = LanguageFileFor("English");
    AppDBPath = env_.MakeDir("zones");
    StopRequested = false;
    env_.WriteFile("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    docs_ = env_.MakeDir("home/Documents");
    dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm_.get();
    dm_->OnNotify = [this](int code, QXDbStat*) { events_.push_back(code); };
    wc_ = std::make_unique<QXWizControl>(dm_.get());
    wc_->ServerName = std::string(kWordIndexServer);
    wc_->SubjectArea = DefaultZoneSubjectArea();
    defaults_.AddDefinition(0, 0, 0, "QXFiles", docs_);
  }
  void TearDown() override {
    wc_.reset();
    if (TheDataModule == dm_.get()) TheDataModule = nullptr;
    dm_.reset();
    ResetLanguage();
    StopRequested = false;
  }

  // A zone made by the data module (places: the documents folder).
  void MakeZone(const std::string& name) {
    ASSERT_TRUE(dm_->CreateBase(name, std::string(), std::string(), std::string(kWordIndexServer),
                                DefaultZoneSubjectArea()))
        << name;
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AddDefinition(0, 0, 0, "QXFiles", docs_);
    dm_->SetZoneDescriptors(name, include, exclude, std::string());
  }
  // The visible page's object name, "" when none is visible.
  std::string Visible() const {
    QDialog* p = wc_->VisiblePage();
    return p ? p->objectName().toStdString() : std::string();
  }
  // The texts of the recorded boxes, in order, as "kind:key text".
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& b : boxes_.boxes)
      out.push_back(std::string(b.kind == RecordingMessages::Box::kWarning ? "warning:" : "plain:") + b.text);
    return out;
  }
  static std::string Text(const char* key) { return LookupText(key); }
  std::string Warning(const char* key) const { return "warning:" + LookupText(key); }
  std::string Plain(const char* key) const { return "plain:" + LookupText(key); }

  TestEnv env_;
  RecordingMessages boxes_;
  std::string docs_;
  std::unique_ptr<QXDataModule> dm_;
  std::unique_ptr<QXWizControl> wc_;
  std::vector<int> events_;
  QXRecBlock defaults_{"DescInclude"};
};

}  // namespace fwtest
