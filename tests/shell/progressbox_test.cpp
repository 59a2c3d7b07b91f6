// The progress box and its moving picture: the frames step 0..7 and back to
// 0 while shown, stay on close and go on from there; the box is centred on
// the window it serves; a picture without frames does nothing.
#include <gtest/gtest.h>

#include <QProgressBar>

#include "shell/ActionProcess.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

// Test pictures are read from the shared fixture folder, under "shell/".
QString Fixture(const char* name) { return QString::fromStdString(fwtest::Fixture(std::string("shell/") + name)); }

TEST(ProgressBox, EightFramesStepAroundWhileShown) {
  TFActionProcess box;
  TGifAnimator* anim = box.Animator();
  anim->SetPicture(Fixture("eight-frames.gif"));
  ASSERT_EQ(anim->FrameCount(), 8);
  EXPECT_EQ(anim->Frame(), 0);
  std::vector<int> frames;
  // Every frame step is recorded. Showing the box also resets the gauge from 70 to 0.
  QObject::connect(anim, &TGifAnimator::Stepped, [&](int f) { frames.push_back(f); });
  box.Gauge()->setValue(70);
  box.show();
  EXPECT_EQ(box.Gauge()->value(), 0);
  ASSERT_TRUE(fwtest::WaitFor([&] { return frames.size() >= 9; }));
  // The steps go 1 to 7, then 0, then 1: entry i is (i+1)%8, so i=7 gives 0.
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(frames[i], static_cast<int>((i + 1) % 8)) << i;

  box.close();
  // Closing stops the animation. 100 ms of pumping adds no steps and the frame stays where it
  // stopped.
  EXPECT_FALSE(anim->Running());
  const int stopped_at = anim->Frame();
  const size_t steps = frames.size();
  fwtest::Pump(100);
  EXPECT_EQ(frames.size(), steps);
  EXPECT_EQ(anim->Frame(), stopped_at);

  box.show();
  ASSERT_TRUE(fwtest::WaitFor([&] { return frames.size() > steps; }));
  // Showing again resumes from the stopped frame: the next step is that frame plus one, modulo 8.
  EXPECT_EQ(frames[steps], (stopped_at + 1) % 8);
  box.close();
}

TEST(ProgressBox, CentredOnTheBrowserWindow) {
  // x = 100+(801-400)/2 = 300 and y = 50+(601-84)/2 = 308. In the second case, a box wider than
  // the window gives -20-100 = -120, which is not clamped.
  EXPECT_EQ(TFActionProcess::CentredPos(QRect(100, 50, 801, 601), QSize(400, 84)), QPoint(300, 308));
  EXPECT_EQ(TFActionProcess::CentredPos(QRect(-20, 0, 200, 100), QSize(400, 84)), QPoint(-120, 8));
  QWidget browser;
  browser.move(40, 30);
  browser.resize(1000, 700);
  browser.show();
  TFActionProcess box;
  box.SetCentreOn(&browser);
  box.show();
  EXPECT_EQ(box.pos(), QPoint(40 + 500 - 200, 30 + 350 - 42));
  EXPECT_EQ(box.size(), QSize(400, 84));
  EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
  box.close();
}

TEST(ProgressBox, APictureWithoutFramesDoesNothing) {
  fwtest::TestEnv env(false);
  // A file with only a header has no frames. Stepping keeps frame 0 and Resume does not start the
  // animation.
  const std::string broken = env.WriteFile("broken.gif", "GIF89a but nothing more");
  TGifAnimator anim;
  anim.SetPicture(QString::fromStdString(broken));
  EXPECT_EQ(anim.FrameCount(), 0);
  anim.Step();
  EXPECT_EQ(anim.Frame(), 0);
  anim.Resume();
  EXPECT_FALSE(anim.Running());
  anim.show();
  fwtest::Pump(30);  // painting nothing is fine
}

TEST(ProgressBox, TheBoxHasItsOwnPicture) {
  TFActionProcess box;
  EXPECT_GT(box.Animator()->FrameCount(), 1);
}

}  // namespace
