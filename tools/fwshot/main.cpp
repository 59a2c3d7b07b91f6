// fwshot: pictures of the program's forms for reviewers. Offscreen, over
// private settings, with the window's caption drawn above the form.
//   fwshot --list
//   fwshot FORM OUT.png [--language NAME]
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "platform/cp1251.h"
#include "platform/registry.h"
#include "shell/Qxuihost.h"
#include "shell/Startup.h"
#include "tools/fwshot/fwshot.h"
#include "winbase/Qtcatalog.h"
#include "winbase/Qxicons.h"
#include "winbase/Qxlanguage.h"

namespace fs = std::filesystem;

namespace {

// The about text that --list prints beside the name, and the function that builds the scene's
// window.
struct Scene {
  const char* about;
  FwSceneFn fn;
};
// A function-local static, so the FWSHOT_SCENE registrars in other files can insert into it during
// static initialisation, whatever order those files initialise in; being a std::map, --list prints
// the names sorted, and a name registered twice keeps the last one.
std::map<std::string, Scene>& Scenes() {
  static std::map<std::string, Scene> m;
  return m;
}

// Exit status 2 marks a wrong command line, as for an unknown scene; 1 marks a failure while
// making the picture.
int Usage() {
  std::fprintf(stderr, "usage: fwshot --list\n       fwshot FORM OUT.png [--language NAME]\n");
  return 2;
}

// HOME, the XDG folders and TMPDIR in a fresh temporary folder, removed when
// fwshot ends: a picture never reads or changes the user's settings.
class PrivateSettings {
 public:
  PrivateSettings() {
    // mkdtemp replaces the trailing XXXXXX in place; on failure root_ stays empty and no variable
    // is changed, which main checks through Root().
    std::string tmpl = (fs::temp_directory_path() / "fwshot-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    root_ = tmpl;
    for (const char* d : {"home/.config", "home/.local/share", "home/.cache", "runtime", "tmp"})
      fs::create_directories(root_ + "/" + d);
    // The runtime folder is made owner-only, as the XDG rules require of XDG_RUNTIME_DIR.
    fs::permissions(root_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", (root_ + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/home/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ + "/home/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    // The environment the registry layer read under has just changed, so its cache is dropped.
    plat::reg::ResetCache();
  }
  ~PrivateSettings() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

// Runs a local event loop for ms milliseconds, so pending layout and paint events reach the window
// before it is grabbed.
void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The form's picture under a caption bar with its title.
QImage WithCaption(QWidget* w) {
  const QImage form = w->grab().toImage();
  QFont font = QApplication::font();
  font.setBold(true);
  const QFontMetrics fm(font);
  const QString title = w->windowTitle();
  // The bar is the bold font's height plus 10 pixels; the width leaves 10 pixels on each side of
  // the title and 1 pixel of border on each side, e.g. a 400 wide form with a 150 wide title gives
  // max(400, 170) + 2 = 402.
  const int bar = fm.height() + 10;
  const int width = std::max(form.width(), fm.horizontalAdvance(title) + 20) + 2;
  // The grey fill becomes the 1 pixel border; the caption and the form are then painted inside it.
  QImage out(width, bar + form.height() + 2, QImage::Format_RGB32);
  out.fill(QColor(0x5a, 0x5a, 0x5a));
  QPainter p(&out);
  p.fillRect(1, 1, width - 2, bar - 1, QColor(0x2f, 0x5d, 0x8a));
  p.setPen(Qt::white);
  p.setFont(font);
  p.drawText(QRect(10, 1, width - 20, bar - 1), Qt::AlignVCenter | Qt::AlignLeft, title);
  p.fillRect(1, bar, width - 2, form.height(), QApplication::palette().window());
  p.drawImage(1, bar, form);
  return out;
}

}  // namespace

FwSceneRegistrar::FwSceneRegistrar(const char* name, const char* about, FwSceneFn fn) { Scenes()[name] = {about, fn}; }

std::string FwShotEnv::Path(const std::string& rel) const { return root + "/" + rel; }

std::string FwShotEnv::WriteFile(const std::string& rel, const std::string& data) const {
  const std::string p = Path(rel);
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p, std::ios::binary) << data;
  return p;
}

std::string FwShotEnv::Sample(const char* english, const char* russian) const {
  return plat::Utf8ToCp1251(plat::EqualNoCase(language, "Russian") ? russian : english);
}

int main(int argc, char** argv) {
  if (argc == 2 && !std::strcmp(argv[1], "--list")) {
    for (const auto& [name, s] : Scenes()) std::printf("%-24s %s\n", name.c_str(), s.about);
    return 0;
  }
  // Accepts only FORM OUT.png or FORM OUT.png --language NAME, with the flag in third place.
  if (argc != 3 && !(argc == 5 && !std::strcmp(argv[3], "--language"))) return Usage();
  const auto it = Scenes().find(argv[1]);
  if (it == Scenes().end()) {
    std::fprintf(stderr, "fwshot: no scene %s (fwshot --list names them)\n", argv[1]);
    return 2;
  }
  const std::string out = argv[2];
  // Made before QApplication so Qt starts over the private HOME and XDG folders; destroyed after
  // it, at the end of main.
  PrivateSettings settings;
  if (settings.Root().empty()) {
    std::fprintf(stderr, "fwshot: cannot make a private folder\n");
    return 1;
  }
  // Must be set before QApplication is constructed, which chooses the platform plugin.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt sees only the program name, not the scene arguments; qargc outlives app, as QApplication
  // keeps the reference.
  int qargc = 1;
  QApplication app(qargc, argv);
  QtUiHost host;
  SetUpIconTheme();
  InitProgramValues();
  FwShotEnv env{settings.Root(), argc == 5 ? argv[4] : "English"};
  // The session's language is the picture's: Qt's own texts (file and
  // print dialogs) and the desktop's type names follow it.
  QLocale::setDefault(plat::EqualNoCase(env.language, "Russian") ? QLocale(QLocale::Russian, QLocale::Russia)
                                                                  : QLocale(QLocale::English, QLocale::UnitedStates));
  InstallQtCatalogue();
  SetUpDesktopTypeNames();
  LanguageFilePath = LanguageFileFor(env.language);
  if (!QFile::exists(QString::fromLocal8Bit(LanguageFilePath.c_str()))) {
    std::fprintf(stderr, "fwshot: no language file %s\n", LanguageFilePath.c_str());
    return 1;
  }
  std::unique_ptr<QWidget> w(it->second.fn(env));
  if (!w) {
    std::fprintf(stderr, "fwshot: scene %s made no window\n", argv[1]);
    return 1;
  }
  // Some scenes show their window themselves, e.g. to run code that only happens on show.
  if (!w->isVisible()) w->show();
  Settle(100);
  const QImage shot = WithCaption(w.get());
  // The window, and every object parented to it, is deleted while QApplication still exists.
  w.reset();
  if (!shot.save(QString::fromLocal8Bit(out.c_str()), "PNG")) {
    std::fprintf(stderr, "fwshot: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
