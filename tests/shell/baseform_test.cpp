// The base form: bounds kept under the form's name, restored from the
// user's root or the machine's, garbage read as the C library reads it; and
// the data-module callback that reaches Notify.
#include <gtest/gtest.h>

#include "core/Qxapp.h"
#include "core/Qxkernel.h"
#include "core/Qxreg.h"
#include "shell/Qxuiform.h"
#include "shell/Startup.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

// A form whose object name "FTest" is the registry value name that SaveBounds writes and
// RestoreBounds reads; Notify keeps each code with the raw stat pointer, so a test can check that
// it got the very object passed in.
class TestForm : public QXUIForm {
 public:
  TestForm() { setObjectName("FTest"); }
  void Notify(int code, QXDbStat* stat) override { events.push_back({code, stat}); }
  std::vector<std::pair<int, QXDbStat*>> events;
};

class BaseForm : public ::testing::Test {
 protected:
  // Every test starts from the default kernel configuration, so nothing an earlier test set
  // changes how the key below is read.
  void SetUp() override { ApplyAppConfig(DefaultKernelConfig()); }
  const std::string key_ = "SOFTWARE\\Fernwhistle\\Test\\Windows";
};

// The value is "x,y,width,height" of the normal bounds: after maximizing or minimizing, SaveBounds
// still leaves "10,20,300,400", not the maximized or minimized geometry.
TEST_F(BaseForm, BoundsAreStoredUnderTheFormName) {
  fwtest::TestEnv env(false);
  TestForm f;
  f.move(10, 20);
  f.resize(300, 400);
  f.show();
  f.SaveBounds(key_);
  EXPECT_EQ(RegReadString(kHKCU, key_, "FTest"), "10,20,300,400");
  f.showMaximized();
  ASSERT_TRUE(fwtest::WaitFor([&] { return f.isMaximized(); }));
  f.SaveBounds(key_);
  f.showMinimized();
  f.SaveBounds(key_);
  EXPECT_EQ(RegReadString(kHKCU, key_, "FTest"), "10,20,300,400");
}

// Mode 0 takes only the position from "10,20,300,400" and keeps the 50x60 size; mode 1 takes both
// position and size.
TEST_F(BaseForm, RestoreModes) {
  fwtest::TestEnv env(false);
  RegWriteString(kHKCU, key_, "FTest", "10,20,300,400");
  TestForm f;
  f.move(1, 2);
  f.resize(50, 60);
  f.RestoreBounds(key_, 0);
  EXPECT_EQ(f.pos(), QPoint(10, 20));
  EXPECT_EQ(f.size(), QSize(50, 60));
  f.RestoreBounds(key_, 1);
  EXPECT_EQ(f.pos(), QPoint(10, 20));
  EXPECT_EQ(f.size(), QSize(300, 400));
}

// Without a user value the machine root's "30,40,320,240" is used; once the user root holds
// "5,6,200,100", that one wins.
TEST_F(BaseForm, MachineRootGivesAFirstPlace) {
  fwtest::TestEnv env(false);
  RegWriteString(kHKLM, key_, "FTest", "30,40,320,240");
  TestForm f;
  f.RestoreBounds(key_, 1);
  EXPECT_EQ(f.pos(), QPoint(30, 40));
  EXPECT_EQ(f.size(), QSize(320, 240));
  RegWriteString(kHKCU, key_, "FTest", "5,6,200,100");
  f.RestoreBounds(key_, 1);
  EXPECT_EQ(f.pos(), QPoint(5, 6));
}

TEST_F(BaseForm, GarbageReadsAsTheCLibraryReadsIt) {
  fwtest::TestEnv env(false);
  struct Case {
    const char* stored;
    int mode;
    QPoint pos;
    QSize size;
  } cases[] = {
      {"abc, 20 ,x7,9", 1, QPoint(1, 2), QSize(50, 60)},  // width 0: nothing changes
      {"abc, 20 ,x7,9", 0, QPoint(0, 20), QSize(50, 60)},
      {"5,6", 0, QPoint(5, 0), QSize(50, 60)},             // missing commas give 0
      {" -7x, +8 ,111zz, 99 ", 1, QPoint(-7, 8), QSize(111, 99)},
      {"", 1, QPoint(1, 2), QSize(50, 60)},
  };
  // Each case uses a new form at (1,2) sized 50x60, so a field left unchanged shows up as those
  // numbers; e.g. "abc, 20 ,x7,9" reads x 0, y 20 and width 0, and in mode 1 the width of 0 leaves
  // the form as it was.
  for (const Case& c : cases) {
    RegWriteString(kHKCU, key_, "FTest", c.stored);
    TestForm f;
    f.move(1, 2);
    f.resize(50, 60);
    f.RestoreBounds(key_, c.mode);
    EXPECT_EQ(f.pos(), c.pos) << c.stored << " mode " << c.mode;
    EXPECT_EQ(f.size(), c.size) << c.stored << " mode " << c.mode;
  }
  // Numbers too large for an int clamp to INT_MAX or INT_MIN rather than wrapping.
  EXPECT_EQ(DecimalPrefix("99999999999"), INT_MAX);
  EXPECT_EQ(DecimalPrefix("-99999999999"), INT_MIN);
}

// The callback reaches Notify with the codes in order and the same stat pointer; once the form is
// deleted, a further call must deliver nothing.
TEST_F(BaseForm, NotifyCallbackReachesTheFormWhileItLives) {
  auto* f = new TestForm;
  QXDataModuleCallback cb = f->NotifyCallback();
  QXDbStat stat;
  for (int code : {kEventZoneCreated, kEventRunProgress, kEventWizardOpened, kEventWizardClosed}) cb(code, &stat);
  ASSERT_EQ(f->events.size(), 4u);
  EXPECT_EQ(f->events[2].first, 12);
  EXPECT_EQ(f->events[0].second, &stat);
  delete f;
  cb(kEventZoneDropped, nullptr);  // the window is gone: nothing happens
}

}  // namespace
