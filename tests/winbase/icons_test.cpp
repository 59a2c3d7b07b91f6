// Drawing icon locations and the icon cache: a quoted path without an index
// is icon 0, an index picks a picture of a file of several, theme names go
// through the icon theme, and one location in two letter cases is one image.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <filesystem>

#include "tests/support/TestEnv.h"
#include "winbase/Qttext.h"
#include "winbase/Qxicons.h"

namespace {

class Icons : public ::testing::Test {
 protected:
  void SetUp() override {
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    red_ = env_.Path("icons dir/Red.png");
    env_.MakeDir("icons dir");
    ASSERT_TRUE(red.save(PathToQString(red_), "PNG"));
    QImage hole(16, 16, QImage::Format_ARGB32);
    hole.fill(Qt::transparent);
    hole_ = env_.Path("icons dir/hole.png");
    ASSERT_TRUE(hole.save(PathToQString(hole_), "PNG"));
    // A private icon theme with one icon.
    QImage green(16, 16, QImage::Format_ARGB32);
    green.fill(Qt::green);
    env_.WriteFile("theme/fwtest/index.theme",
                   "[Icon Theme]\nName=fwtest\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n");
    env_.MakeDir("theme/fwtest/16x16/apps");
    ASSERT_TRUE(green.save(PathToQString(env_.Path("theme/fwtest/16x16/apps/fw-sample.png")), "PNG"));
    saved_paths_ = QIcon::themeSearchPaths();
    saved_theme_ = QIcon::themeName();
    QIcon::setThemeSearchPaths({PathToQString(env_.Path("theme"))});
    QIcon::setThemeName("fwtest");
  }
  void TearDown() override {
    QIcon::setThemeSearchPaths(saved_paths_);
    QIcon::setThemeName(saved_theme_);
  }
  static QImage Blank() {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::black);
    return img;
  }

  fwtest::TestEnv env_{false};
  std::string red_, hole_;
  QStringList saved_paths_;
  QString saved_theme_;
};

TEST_F(Icons, DrawIconLocation) {
  struct Case {
    std::string location;
    bool drawn;
    QColor centre;
  } cases[] = {
      {"\"" + red_ + "\"", true, Qt::red},              // quoted, no index: icon 0
      {red_ + ",0", true, Qt::red},
      {"\"" + red_ + "\",0", true, Qt::red},
      {red_ + ",1", false, Qt::black},                  // a one-picture file has no picture 1
      {red_ + ",-152", false, Qt::black},
      {fwtest::Fixture("shell/eight-frames.gif") + ",3", true, QColor(96, 159, 35)},
      {hole_, true, Qt::blue},                          // transparent: the colour shows
      {"fw-sample", true, Qt::green},
      {"fw-missing", false, Qt::black},
      {env_.Path("no such file.png"), false, Qt::black},
      {"", false, Qt::black},
  };
  for (const Case& c : cases) {
    QImage img = Blank();
    EXPECT_EQ(DrawIconLocation(img, Qt::blue, c.location), c.drawn) << c.location;
    EXPECT_EQ(img.pixelColor(16, 16), c.centre) << c.location;
    EXPECT_EQ(img.size(), QSize(32, 32));
  }
}

TEST_F(Icons, CacheAddsEachLocationOnce) {
  TImageList images(QSize(16, 16));
  QXStrings locations;
  const std::string lower = "fw-sample", upper = "FW-SAMPLE";
  EXPECT_EQ(GetCachedIconIndex(images, locations, red_), 0);
  EXPECT_EQ(GetCachedIconIndex(images, locations, lower), 1);
  EXPECT_EQ(GetCachedIconIndex(images, locations, upper), 1);  // same location, other case
  EXPECT_EQ(images.Count(), 2);
  EXPECT_EQ(images.Image(0).toImage().pixelColor(8, 8), QColor(Qt::red));
  EXPECT_EQ(GetCachedIconIndex(images, locations, "fw-missing"), -1);
  EXPECT_EQ(GetCachedIconIndex(images, locations, "fw-missing"), -1);
  EXPECT_EQ(images.Count(), 2);
  EXPECT_EQ(locations.size(), 2u);
  // A transparent icon is cached over white.
  EXPECT_EQ(GetCachedIconIndex(images, locations, hole_), 2);
  EXPECT_EQ(images.Image(2).toImage().pixelColor(8, 8), QColor(Qt::white));
}

TEST_F(Icons, WithoutADesktopThemeAdwaitaDraws) {
  if (!std::filesystem::exists("/usr/share/icons/Adwaita/index.theme")) GTEST_SKIP() << "no Adwaita icon theme";
  // No theme (offscreen), a bare X session's "hicolor", or a theme that
  // is not installed: whatever the theme's name, the windows' icons draw.
  for (const char* theme : {"", "hicolor", "NoSuchTheme"}) {
    SCOPED_TRACE(theme);
    QIcon::setThemeSearchPaths(saved_paths_);
    QIcon::setThemeName(QString::fromLatin1(theme));
    QIcon::setFallbackThemeName(QString());
    SetUpIconTheme();
    for (const char* name : kWindowIcons) EXPECT_FALSE(QIcon::fromTheme(name).pixmap(24, 24).isNull()) << name;
    QImage img = Blank();
    EXPECT_TRUE(DrawIconLocation(img, Qt::white, "folder"));
  }
  // A theme that has them stays the one in use.
  QIcon::setThemeName("Adwaita");
  SetUpIconTheme();
  EXPECT_EQ(QIcon::themeName(), "Adwaita");
}

}  // namespace
