// Start-up of the program: the process-wide values, the engine's message
// host, and the main window that selects the language and saves the options
// when it closes.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/Qxapp.h"
#include "core/Qxkernel.h"
#include "platform/cp1251.h"
#include "shell/Main.h"
#include "shell/Qttext.h"
#include "shell/Qxlanguage.h"
#include "shell/Qxuihost.h"
#include "shell/Startup.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(Startup, ProgramValues) {
  fwtest::TestEnv env;
  AppTextSuffix.clear();
  InitProgramValues();
  EXPECT_EQ(AppTextSuffix, "TR");
  EXPECT_EQ(AppPath, env.ProgramDir());
  EXPECT_EQ(AppName, "Fernwhistle");
  EXPECT_EQ(AppRootKey, kHKCU);
  EXPECT_EQ(AppRegistryPath(), "SOFTWARE\\Fernwhistle\\Fernwhistle\\4.0");
}

TEST(Startup, MainWindowSelectsTheLanguageAndSavesOnClose) {
  fwtest::TestEnv env(false);
  InitProgramValues();
  ResetLanguage();
  env.WriteFile("program/Language/English.lng", "MAIN_Fcaption=English caption\r\n");
  env.WriteFile("program/Language/german.LNG", "MAIN_Fcaption=Deutscher Titel\r\n");
  RegWriteString(kHKCU, QXOptions::CommonKey(), "DefaultLanguage", "German");
  {
    TFMain main;
    EXPECT_EQ(main.objectName(), "FMain");
    EXPECT_EQ(main.windowTitle(), "Deutscher Titel");
    main.show();
    main.Options()->SetStayOnTop(true);
    main.close();
    EXPECT_EQ(RegReadInt(kHKCU, QXOptions::CommonKey(), "Options") & 0x4, 0x4);
  }
  ResetLanguage();
}

TEST(Startup, EngineMessagesGoThroughTheQtHost) {
  fwtest::TestEnv env(false);
  QtUiHost host;
  struct Case {
    int buttons;
    const char* press;  // a button text, or "escape"
    int answer;
  } cases[] = {
      {plat::ui::kYesNo, "&Yes", plat::ui::kAnswerYes},
      {plat::ui::kYesNo, "escape", plat::ui::kAnswerNo},
      {plat::ui::kOkCancel, "OK", plat::ui::kAnswerOk},
      {plat::ui::kOkCancel, "escape", plat::ui::kAnswerCancel},
      {plat::ui::kOk, "OK", plat::ui::kAnswerOk},
  };
  for (const Case& c : cases) {
    QString caption, text;
    fwtest::WhenShown("EngineMessage", [&](QWidget* w) {
      auto* box = static_cast<QMessageBox*>(w);
      caption = box->windowTitle();
      text = box->text();
      if (std::string(c.press) == "escape") {
        QTest::keyClick(box, Qt::Key_Escape);
        return;
      }
      for (QAbstractButton* b : box->buttons())
        if (b->text() == c.press) return QTest::mouseClick(b, Qt::LeftButton);
      ADD_FAILURE() << "no button " << c.press;
      box->reject();
    });
    EXPECT_EQ(plat::ui::MessageBox(plat::Utf8ToCp1251("Удалить?"), "Error", c.buttons, plat::ui::kIconQuestion),
              c.answer)
        << c.press;
    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(text, QString::fromUtf8("Удалить?"));
  }
  int pumps = 0;
  QTimer::singleShot(0, [&] { ++pumps; });
  plat::ui::ProcessMessages();
  EXPECT_EQ(pumps, 1);
}

}  // namespace
