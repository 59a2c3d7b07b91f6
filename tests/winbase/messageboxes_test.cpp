// The warning, information and confirmation boxes: waiting only with an
// owner, placement, fitting to the text, captions, symbols, the answers of
// Escape and Enter, and the sink that records them instead.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/Qxapp.h"
#include "platform/cp1251.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Confirm.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Warning.h"

namespace {

// Each test gets fresh message forms, because ReleaseMessageForms runs on both ends, and English
// texts. The owner is shown at (100, 80) with size 600x400, which the placement checks use.
class MessageBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = AppPath;
    AppPath = env_.ProgramDir();
    ResetLanguage();
    LanguageFilePath = LanguageFileFor("English");
    ReleaseMessageForms();
    owner_.setObjectName("Owner");
    owner_.move(100, 80);
    owner_.resize(600, 400);
    owner_.show();
  }
  void TearDown() override {
    ReleaseMessageForms();
    ResetLanguage();
    AppPath = saved_path_;
  }
  fwtest::TestEnv env_;
  std::string saved_path_;
  QWidget owner_;
};

// With no owner, ShowWarning returns at once. The one warning form is reused for the next call,
// which only replaces its text.
TEST_F(MessageBoxes, WithoutOwnerNoCallWaitsAndOneBoxShowsTheLastText) {
  ShowWarning(nullptr, "first");
  TFWarning* box = WarningForm();
  EXPECT_TRUE(box->isVisible());
  ShowWarning(nullptr, "second");
  EXPECT_EQ(WarningForm(), box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->TextLabel()->text(), "second");
  EXPECT_EQ(box->TextLabel()->width(), 257);
  QTest::mouseClick(box->OkButton(), Qt::LeftButton);
  EXPECT_FALSE(box->isVisible());
}

// With an owner, ShowWarning returns only after OK is clicked, so the WhenShown hook does the
// click. The form is centred with HalfDown: a 300-wide box lands at x = (600-300)/2 + 100 = 250.
TEST_F(MessageBoxes, WithOwnerTheCallWaitsForOkAndCentresOnTheOwner) {
  TFWarning* box = WarningForm();
  const QSize before = box->size();
  bool clicked = false;
  QPoint shown_at;
  fwtest::WhenShown("FWarning", [&](QWidget* w) {
    shown_at = w->pos();
    clicked = true;
    QTest::mouseClick(static_cast<TFWarning*>(w)->OkButton(), Qt::LeftButton);
  });
  ShowWarning(&owner_, "Zone is busy");
  EXPECT_TRUE(clicked);  // the call returned only after the click
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(shown_at, QPoint(HalfDown(600 - before.width()) + 100, HalfDown(400 - before.height()) + 80));
  // The label ends 15 pixels before the form's right edge.
  EXPECT_EQ(box->TextLabel()->width(), box->width() - box->TextLabel()->x() - 15);
}

// A box already open is not waited on even when an owner is passed; only its text changes.
TEST_F(MessageBoxes, AnOpenBoxOnlyChangesItsTextForAnOwner) {
  ShowInformation(nullptr, "open");
  ShowWarning(&owner_, "replaced");  // must not wait
  EXPECT_TRUE(WarningForm()->isVisible());
  EXPECT_EQ(WarningForm()->TextLabel()->text(), "replaced");
}

// Forty repeats make the text wrap. The OK button then sits 15 below the label, and the form ends
// 25 below the button.
TEST_F(MessageBoxes, LongTextGrowsTheBox) {
  ShowWarning(nullptr, "short");
  TFWarning* box = WarningForm();
  const int short_height = box->height();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "a long text that wraps ";
  ShowWarning(nullptr, text);
  EXPECT_GT(box->height(), short_height);
  const int label_bottom = box->TextLabel()->y() + box->TextLabel()->height();
  EXPECT_GT(box->TextLabel()->height(), 33);
  EXPECT_EQ(box->OkButton()->y(), label_bottom + 15);
  EXPECT_EQ(box->height(), label_bottom + box->OkButton()->height() + 25);
}

// The title joins the program caption and the kind's caption with " - ". Each kind shows only its
// own image, and the form stays on top.
TEST_F(MessageBoxes, CaptionsAndSymbols) {
  ShowWarning(nullptr, "w");
  TFWarning* box = WarningForm();
  EXPECT_EQ(box->windowTitle(), QLookupText("MAIN_Fcaption") + " - " + QLookupText("FWarning_Caption"));
  EXPECT_TRUE(box->WarningImage()->isVisible());
  EXPECT_FALSE(box->InfoImage()->isVisible());
  ShowInformation(nullptr, "i");
  EXPECT_FALSE(box->WarningImage()->isVisible());
  EXPECT_TRUE(box->InfoImage()->isVisible());
  EXPECT_TRUE(box->windowTitle().startsWith(QLookupText("MAIN_Fcaption") + " - "));
  EXPECT_TRUE(box->windowTitle().endsWith(QLookupText("FWarning_Caption_Info")));
  EXPECT_EQ(box->OkButton()->text(), QLookupText("FWarning_bbOk"));
  EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
  box->hide();
}

// Only the OK click confirms. Enter answers false because Cancel is the default button, as checked
// below. Enter goes to the focused widget when there is one.
TEST_F(MessageBoxes, ConfirmAnswers) {
  struct Case {
    const char* how;
    bool answer;
  } cases[] = {{"escape", false}, {"enter", false}, {"ok", true}, {"cancel", false}};
  for (const Case& c : cases) {
    fwtest::WhenShown("FConfirm", [&](QWidget* w) {
      auto* f = static_cast<TFConfirm*>(w);
      const std::string how = c.how;
      if (how == "escape") QTest::keyClick(f, Qt::Key_Escape);
      else if (how == "enter") QTest::keyClick(f->focusWidget() ? f->focusWidget() : f, Qt::Key_Return);
      else QTest::mouseClick(how == "ok" ? f->OkButton() : f->CancelButton(), Qt::LeftButton);
    });
    // ConfirmBox blocks until the hook's key or click closes the form.
    EXPECT_EQ(ConfirmBox(&owner_, "Delete the zone Docs ?"), c.answer) << c.how;
  }
  TFConfirm* f = ConfirmForm();
  EXPECT_EQ(f->windowTitle(), QLookupText("FConfirm_Caption"));
  EXPECT_TRUE(f->CancelButton()->isDefault());
  // No close box on either form.
  for (QWidget* w : {static_cast<QWidget*>(f), static_cast<QWidget*>(WarningForm())}) {
    // CustomizeWindowHint without WindowCloseButtonHint removes the close box.
    EXPECT_TRUE(w->windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
  }
}

// With an owner of 601x401, the owner halves are rounded down to 300 and 200. A 400x150 form would
// land at (300+100-200, 200+80-75) = (200, 205).
TEST_F(MessageBoxes, ConfirmIsPlacedAndFitted) {
  TFConfirm* f = ConfirmForm();
  const QSize before = f->size();
  QPoint at;
  fwtest::WhenShown("FConfirm", [&](QWidget* w) {
    at = w->pos();
    static_cast<TFConfirm*>(w)->reject();
  });
  owner_.resize(601, 401);
  ConfirmBox(&owner_, "Delete ?");
  EXPECT_EQ(at, QPoint(300 + 100 - before.width() / 2, 200 + 80 - before.height() / 2));
  const int bottom = f->TextLabel()->y() + f->TextLabel()->height();
  EXPECT_EQ(f->OkButton()->y(), bottom + 15);
  EXPECT_EQ(f->CancelButton()->y(), bottom + 15);
  EXPECT_EQ(f->height(), bottom + f->OkButton()->height() + 25);
  // The question mark stays on the line of the word before it.
  EXPECT_TRUE(f->TextLabel()->text().endsWith(QString(QChar(0x00A0)) + "?"));
}

// HalfDown rounds toward minus infinity: -7 gives -4, where -7/2 in C++ gives -3.
TEST_F(MessageBoxes, HalvesRoundDown) {
  EXPECT_EQ(HalfDown(7), 3);
  EXPECT_EQ(HalfDown(-7), -4);
  EXPECT_EQ(HalfDown(-8), -4);
  EXPECT_EQ(HalfDown(0), 0);
}

// While a RecordingMessages lives, each box is recorded with its kind, owner and unchanged CP1251
// text, and no form is created. ConfirmBox returns confirm_reply.
TEST_F(MessageBoxes, TheSinkRecordsInsteadOfShowing) {
  fwtest::RecordingMessages rec;
  rec.confirm_reply = false;
  ShowWarning(&owner_, plat::Utf8ToCp1251("Папка занята"));
  ShowInformation(nullptr, "done");
  EXPECT_FALSE(ConfirmBox(&owner_, "sure ?"));
  ASSERT_EQ(rec.boxes.size(), 3u);
  EXPECT_EQ(rec.boxes[0].kind, fwtest::RecordingMessages::Box::kWarning);
  EXPECT_EQ(rec.boxes[0].owner, &owner_);
  EXPECT_EQ(plat::Cp1251ToUtf8(rec.boxes[0].text), "Папка занята");
  EXPECT_EQ(rec.boxes[1].kind, fwtest::RecordingMessages::Box::kInformation);
  EXPECT_EQ(rec.boxes[2].kind, fwtest::RecordingMessages::Box::kConfirm);
  EXPECT_EQ(fwtest::FindWindow("FWarning"), nullptr);
  EXPECT_EQ(fwtest::FindWindow("FConfirm"), nullptr);
}

}  // namespace
