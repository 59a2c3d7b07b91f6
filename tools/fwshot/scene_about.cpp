// Scenes of the about box and the system-information report (two fixture
// zones, the build's plug-ins, this machine's own system lines).
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "core/Qxapp.h"
#include "core/Qxfiles.h"
#include "core/Qxreg.h"
#include "platform/path.h"
#include "shell/About.h"
#include "shell/SysInfo.h"
#include "tools/fwshot/fwshot.h"

namespace {

// This machine's lines, with the program that the build made (fwshot itself
// has no version block).
class BuiltProgram : public QXSystemSource {
 public:
  std::string ProgramFile() override { return plat::path::Join(AppPath, "Fernix"); }
  plat::sysinfo::OsVersion OsVersion() override { return plat::sysinfo::CurrentOsVersion(); }
  std::string WebBrowser() override { return plat::sysinfo::FindProgram(GetWebBrowser()); }
  std::string MailClient() override { return plat::sysinfo::FindProgram(GetMailClient()); }
};

QWidget* AboutScene(FwShotEnv&) { return new TFAbout(nullptr); }

TFSysInfo* SysInfoForm(FwShotEnv& env, bool activate) {
  static BuiltProgram program;
  SetSystemSource(&program);
  const std::string key = AppRegistryPath();
  // The data module copies the installation's data-source list into the
  // user's settings at its first start; the picture does the same.
  QXStrings sources;
  RegReadList(kHKLM, key + "\\DataSources", sources);
  RegWriteList(kHKCU, key + "\\DataSources", sources);
  const std::string docs = env.WriteFile(
      "zones/Documents/database.ini",
      "[DataBase]\r\nName=" + env.Sample("Documents", "Документы") + "\r\nTitle=\r\nServer=QXDataServer46\r\n"
      "SubjectArea=Documents\r\n\r\n[Places]\r\nCount=1\r\nData0=QXFiles,0,/home/user/Documents\r\n");
  env.WriteFile("zones/Documents/database.log",
                "2024.03.07 9:05:03  Update started\n2024.03.07 9:05:41  1,204 documents, 12 new, 3 changed, 0 failed\n"
                "2024.03.07 9:05:41  Update ended\n");
  const std::string mail = env.WriteFile(
      "zones/Mail/database.ini",
      "[DataBase]\r\nName=" + env.Sample("Mail", "Почта") + "\r\nServer=QXDataServer46\r\nSubjectArea=Documents\r\n");
  RegWriteList(kHKCU, key + "\\DataBases", {docs, mail});
  auto* f = new TFSysInfo();
  // Shown without activation the report is built here only, not again when
  // the window would become active.
  if (!activate) f->setAttribute(Qt::WA_ShowWithoutActivating);
  f->show();
  f->FormActivate();
  QCoreApplication::processEvents();
  return f;
}

QWidget* SysInfoScene(FwShotEnv& env) { return SysInfoForm(env, true); }

// The same scrolled to its end: the zones' files.
QWidget* SysInfoZonesScene(FwShotEnv& env) {
  TFSysInfo* f = SysInfoForm(env, false);
  f->ReportText()->verticalScrollBar()->setValue(f->ReportText()->verticalScrollBar()->maximum());
  return f;
}

}  // namespace

FWSHOT_SCENE("FAbout", "about box", AboutScene);
FWSHOT_SCENE("FSysInfo", "system-information report over two fixture zones", SysInfoScene);
FWSHOT_SCENE("FSysInfo.Zones", "the same report scrolled to the zones' files", SysInfoZonesScene);
