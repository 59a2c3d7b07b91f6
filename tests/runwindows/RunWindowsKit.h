// What the tests of the windows during an index run share: the documents
// of a long run, the cadence of one transaction for a whole run, and the
// main window made over private settings with a zone of the documents.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/Browser4.h"
#include "core/Qxdatasource.h"
#include "core/Qxzonelock.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxzonewriter.h"
#include "shell/Qxuihost.h"
#include "shell/Qxuinterface.h"
#include "wizard/PSZ.h"
#include "wizard/WCreate.h"
#include "wizard/WDir.h"
#include "wizard/WProcess.h"
#include "wizard/WSelect.h"
#include "wizard/WType.h"
#include "wizard/Wstat.h"
#include "tests/browser/NoMain.h"
#include "tests/journal/ZoneHelpers.h"
#include "tests/shell/MainWindowKit.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/wizard/WizardFixture.h"
#include "winbase/Browserflags.h"
#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxlanguage.h"

namespace runkit {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Documents of 1 MiB, one word of their own each: a run long enough that
// messages run many times during it.
constexpr int kDocs = 24;
inline void PutDocuments(const std::string& folder) {
  const std::string body(1 << 20, 'w');
  for (int i = 0; i < kDocs; ++i)
    zonetest::PutDocument(folder + "/doc" + std::to_string(i) + ".txt",
                          "alpha doc" + std::to_string(i) + " " + body + "\n", 978307200 + static_cast<time_t>(i) * 86400);
}

// The run's cadence: each document stored as soon as it is fetched, into
// one transaction for the whole run (the program's own cadence keeps these
// 24 MiB in one too), so every message that ran after the first store
// would run inside it.
inline void OneTransaction(QXDataModule& dm) {
  dm.CommitDocs = 100000;
  dm.CommitMs = 0;
  dm.BatchBytes = 1;
  dm.CommitBytes = int64_t{1} << 40;
}

// The main window made over a private settings folder (mainkit), running
// its facade's update of a zone of the documents.
class MainWindowRun : public mainkit::MainFixture {
 public:
  void TestBody() override {}
  void Begin() { SetUp(); }
  void End() { TearDown(); }
  TFMain& Window() { return Make(); }
  // The zone "Z" over docs, with its cadence of one transaction.
  std::string Zone(const std::string& docs) {
    QXDataModule& dm = *UInterface->DataModule();
    if (!zonetest::MakeZone(dm, "Z", env_.MakeDir("zones"), docs)) return std::string();
    OneTransaction(dm);
    return dm.GetZoneInfo("Z")->Path;
  }
  fwtest::TestEnv& Env() { return env_; }
};

}  // namespace runkit
