// The browser on a bare X session (Qt's platform theme names the icon theme
// "hicolor", which has none of the icons the windows use): after the
// program's icon set-up every tool button draws a picture.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QToolButton>

#include "browser/Browser4.h"
#include "winbase/Qxicons.h"
#include "winbase/Qxlanguage.h"
#include "shell/Startup.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"

TEST(XWindows, EveryToolButtonOfTheBrowserHasAnIcon) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  fwtest::TestEnv env;
  InitProgramValues();
  ResetLanguage();
  fwtest::RecordingMessages boxes;
  SCOPED_TRACE("the platform's icon theme: \"" + QIcon::themeName().toStdString() + "\"");
  SetUpIconTheme();
  TFBrowser browser;
  browser.show();
  const QList<QToolButton*> buttons = browser.findChildren<QToolButton*>();
  int checked = 0;
  for (QToolButton* b : buttons) {
    // Qt's own buttons (scroll arrows, extension buttons) are not ours; the
    // menu buttons (File, View ...) show their text only.
    if (b->objectName().isEmpty() || b->objectName().startsWith("qt_")) continue;
    if (b->toolButtonStyle() == Qt::ToolButtonTextOnly || (b->icon().isNull() && !b->text().isEmpty())) continue;
    ++checked;
    EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    EXPECT_FALSE(b->icon().pixmap(24, 24).isNull()) << b->objectName().toStdString();
  }
  EXPECT_GE(checked, 8);
  ResetLanguage();
}
