/*
 * Builds a modal chooser with one row per desktop application for the file's MIME type, plus a
 * last row for another program. Run shows it, and on acceptance StartChoice starts the chosen row.
 * ExecArguments turns an application's Exec line into an argument vector. The other program is
 * asked for through the replaceable pointer OtherProgram, which by default shows a file dialog.
 */
#include "browser/Openwith.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "browser/Desktopcalls.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "search/Qxtexts.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"

namespace {

// The dialog is Qt's own, not the platform's. It opens in /usr/bin and accepts only an existing
// file, and it answers the chosen path as OS bytes, or an empty string when cancelled or nothing
// was chosen.
std::string AskOtherProgram(QWidget* parent) {
  QFileDialog dialog(parent, QLookupText("OPENWITH_Other"));
  dialog.setObjectName("OtherProgramDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setFilter(QDir::AllEntries | QDir::Executable | QDir::NoDotAndDotDot);
  dialog.setDirectory("/usr/bin");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
  return QStringToPath(dialog.selectedFiles().first());
}

}  // namespace

// Tests can assign their own function here. StartChoice also copes with a null pointer, treating
// it as a cancel.
std::string (*TFOpenWith::OtherProgram)(QWidget* parent) = AskOtherProgram;

std::vector<std::string> ExecArguments(const plat::desktop::Application& app, const std::string& file) {
  plat::desktop::ExecFields fields;
  fields.File = file;
  fields.Name = app.Name;
  fields.Entry = app.Path;
  std::vector<std::string> argv = plat::desktop::SplitExec(app.Exec, fields);
  if (argv.empty()) return argv;
  // A line without a field code for the file still gets it.
  const bool takes_file = app.Exec.find("%f") != std::string::npos || app.Exec.find("%F") != std::string::npos ||
                          app.Exec.find("%u") != std::string::npos || app.Exec.find("%U") != std::string::npos;
  if (!takes_file) argv.push_back(file);
  // A program that needs a terminal runs in the user's, or not at all
  // (started detached it would show nothing).
  if (app.Terminal) return plat::desktop::InTerminal(argv);
  return argv;
}

TFOpenWith::TFOpenWith(const std::string& file, QWidget* parent) : QDialog(parent), file_(file) {
  setObjectName("FOpenWith");
  setWindowTitle(QLookupText("OPENWITH_Caption"));
  auto* v = new QVBoxLayout(this);
  lbFile = new QLabel(this);
  lbFile->setObjectName("lbFile");
  lbFile->setTextFormat(Qt::PlainText);
  lbFile->setWordWrap(true);
  lbFile->setText(QLookupText("OPENWITH_Prompt") + "\n" + PathToQString(std::string(plat::path::FileName(file))));
  v->addWidget(lbFile);
  lvPrograms = new QListWidget(this);
  lvPrograms->setObjectName("lvPrograms");
  lvPrograms->setIconSize(QSize(24, 24));
  v->addWidget(lvPrograms, 1);
  apps_ = DesktopCalls().Applications(DesktopCalls().MimeType(file));
  // Programs that need a terminal only when the user has one.
  if (plat::desktop::TerminalProgram().empty())
    std::erase_if(apps_, [](const plat::desktop::Application& a) { return a.Terminal; });
  for (const plat::desktop::Application& a : apps_) {
    auto* item = new QListWidgetItem(QString::fromUtf8(a.Name.c_str()), lvPrograms);
    // The icon comes from the theme name made of the Id without its last eight characters, falling
    // back to the generic executable icon.
    item->setIcon(QIcon::fromTheme(QString::fromUtf8(a.Id.substr(0, a.Id.size() - 8).c_str()),
                                   QIcon::fromTheme("application-x-executable")));
    item->setToolTip(QString::fromUtf8(a.Exec.c_str()));
  }
  auto* other = new QListWidgetItem(QLookupText("OPENWITH_Other"), lvPrograms);
  other->setIcon(QIcon::fromTheme("document-open"));
  // With the first row preselected, OK straight away starts the first application, or the
  // other-program row when no application is listed.
  lvPrograms->setCurrentRow(0);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btOK = new QPushButton(QLookupText("OPENWITH_OK"), this);
  btOK->setObjectName("btOK");
  btOK->setDefault(true);
  btCancel = new QPushButton(QLookupText("OPENWITH_Cancel"), this);
  btCancel->setObjectName("btCancel");
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);
  v->addLayout(buttons);
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lvPrograms, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  resize(360, 320);
}

bool TFOpenWith::StartChoice() {
  const int row = lvPrograms->currentRow();
  // The warning shows names in Windows-1251 when they are valid UTF-8, and as raw bytes otherwise.
  // Because cannot always returns false, each "||" below yields false after warning.
  if (row < 0) return false;
  // A program that cannot be started (one that needs a terminal for a name
  // a terminal cannot be trusted with, a missing program) is said.
  auto cannot = [this](const std::string& name) {
    ShowWarning(parentWidget() ? parentWidget() : this,
                FormatText(LookupText("OPENWITH_CannotStart"),
                           {plat::IsValidUtf8(name) ? plat::Utf8ToCp1251(name) : name,
                            plat::IsValidUtf8(file_) ? plat::Utf8ToCp1251(file_) : file_}));
    return false;
  };
  if (row < static_cast<int>(apps_.size())) {
    const plat::desktop::Application& app = apps_[static_cast<size_t>(row)];
    const std::vector<std::string> argv = ExecArguments(app, file_);
    // An empty vector also warns, since Start is then never called.
    return (!argv.empty() && DesktopCalls().Start(argv)) || cannot(app.Name);
  }
  // Any row past the applications is the other-program row.
  const std::string program = OtherProgram ? OtherProgram(this) : std::string();
  if (program.empty()) return false;
  // The program gets the file as its one argument.
  return DesktopCalls().Start({program, file_}) || cannot(program);
}

bool TFOpenWith::Run(const std::string& file, QWidget* parent) {
  // An empty file name shows no dialog.
  if (file.empty()) return false;
  TFOpenWith chooser(file, parent);
  if (chooser.exec() != QDialog::Accepted) return false;
  return chooser.StartChoice();
}
