// The document commands of a result frame: open (with the desktop, in a new
// window, with a chosen program), go to the document's place, save a copy,
// delete, copy text; the menus' states and the grid's mouse rules. Paths
// come from the document's chain (OS bytes); FOLDER and NAME are only shown.
// Every program is started with an argument vector (Desktopcalls.h).
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <filesystem>

#include "browser/Desktopcalls.h"
#include "browser/Docframe.h"
#include "browser/Openwith.h"
#include "browser/Savedialog.h"
#include "core/Qxchain.h"
#include "platform/cp1251.h"
#include "platform/desktop.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxcommands.h"
#include "search/Qxdsconfig.h"
#include "search/Qxholders.h"
#include "search/Qxtexts.h"
#include "shell/Qxuinterface.h"
#include "winbase/Browserflags.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxpump.h"

namespace {

bool ReadOnlyZone(const std::string& zone) { return (ZoneFlagsOf(zone) & kZoneReadOnly) != 0; }

}  // namespace

void TQXDocFrame::ConnectCommands() {
  connect(Open1, &QAction::triggered, this, [this] { OpenDocument(kOpen); });
  connect(Open2, &QAction::triggered, this, [this] { OpenDocument(kOpenNewWindow); });
  connect(Open3, &QAction::triggered, this, [this] { OpenDocument(kOpenWith); });
  connect(Gotodocument1, &QAction::triggered, this, [this] { GoToDocument(); });
  connect(Gotofolder1, &QAction::triggered, this, [this] { GoToDocument(); });
  connect(SaveAs1, &QAction::triggered, this, [this] { SaveAsClick(); });
  connect(Delete1, &QAction::triggered, this, [this] { DeleteClick(); });
  connect(Copytoclipboard1, &QAction::triggered, this, [this] { CopyClick(); });
  connect(Selectall1, &QAction::triggered, this, [this] { SelectAllClick(); });
  connect(this, &TQXDocFrame::TitleClicked, this, [this] {
    if (!deleted_) OpenDocument(kOpen);
  });
  connect(lbHead, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (deleted_) return;
    pmFilePopup();
    pmFile->popup(lbHead->mapToGlobal(at));
  });
  connect(this, &TQXDocFrame::GridMouseDown, this,
          [this](TQXDocFrame*, int row, int column, Qt::MouseButton button, QPoint global) {
            sgMouseDown(row, column, button, global);
          });
  pmFilePopup();
  pmEditPopup();
}

bool TQXDocFrame::FetchOpenCommand() {
  if (open_command_.empty()) open_command_ = AskSource("OpenCommand", dd_);
  return !open_command_.empty();
}

std::string TQXDocFrame::AskSource(const char* field, const std::string& chain) {
  if (!loaded_ || source_kind_ == kSourceConverter || !TheDataModule) return std::string();
  return AskResultSource(*TheDataModule, source_, field, chain);
}

std::string TQXDocFrame::FetchTemporyFile() {
  // Asked only when a file is wanted: a source may have to write the
  // document out for it (a message of a mail store).
  if (!tempory_asked_) {
    tempory_file_ = AskSource("TemporyFile", dd_);
    tempory_asked_ = !tempory_file_.empty();
  }
  return tempory_file_;
}

std::string TQXDocFrame::GetDocumentPath() {
  if (const std::string temp = FetchTemporyFile(); !temp.empty()) return temp;
  std::string path;
  if (!loaded_ || !TheDataModule ||
      TheDataModule->GetDocumentFile(zone_, static_cast<int>(id_), path, ResultSets()) == 0)
    return std::string();
  // What a source names its item by (a mail-store path) is no file.
  return plat::fileio::FileExists(path) ? path : std::string();
}

std::string TQXDocFrame::PlainDocumentFile() const {
  std::string chain = dd_, source, path;
  if (!CutChainHop(chain, source, path)) return std::string();
  if (!chain.empty() && chain != "|") return std::string();
  return plat::path::IsAbsolute(path) ? path : std::string();
}

std::string TQXDocFrame::FileForOpening() {
  // A file the source gave, or a part extracted from its container, goes
  // with the frame's answers: the program gets a copy of its own.
  if (const std::string temp = FetchTemporyFile(); !temp.empty()) return KeepForOpening(temp);
  std::string path;
  if (!TheDataModule || TheDataModule->GetDocumentFile(zone_, static_cast<int>(id_), path, ResultSets()) == 0 ||
      path.empty())
    return std::string();
  if (path == PlainDocumentFile()) return path;
  return KeepForOpening(path);
}

void TQXDocFrame::OpenDocument(int how) {
  if (!loaded_) return;
  // The source's own command shows its document (a message in the viewer);
  // it needs no file.
  if (how != kOpenWith && FetchOpenCommand()) {
    RunSourceCommand(open_command_);
    return;
  }
  const std::string file = FileForOpening();
  if (file.empty() || (plat::path::IsAbsolute(file) && !plat::fileio::FileExists(file))) {
    // Never nothing: a file moved or deleted since the zone was updated is
    // named in the status bar and in a warning; a document that has no
    // file of its own says so.
    std::string gone = PlainDocumentFile();
    if (const QXChainContainer c = ChainContainer(dd_); gone.empty() && c.IsPart && plat::path::IsAbsolute(c.Path))
      gone = c.Path;
    if (gone.empty()) gone = file;
    if (gone.empty() || plat::fileio::FileExists(gone)) {
      ShowInformation(this, LookupText("MSG"));
      return;
    }
    const std::string text =
        FormatText(LookupText("BROWS_FileGone"), {plat::IsValidUtf8(gone) ? plat::Utf8ToCp1251(gone) : gone});
    emit StatusText(ToQString(text));
    ShowWarning(this, text);
    return;
  }
  if (how == kOpenWith) {
    OpenWith(file);
    return;
  }
  const bool url = !plat::path::IsAbsolute(file) && plat::desktop::HasUrlScheme(file);
  const std::string exec = url ? std::string() : DesktopCalls().DefaultExec(DesktopCalls().MimeType(file));
  if (exec.empty() && !url) {
    OpenWith(file);
    return;
  }
  if (how == kOpenNewWindow && !url) {
    plat::desktop::Application app;
    app.Exec = exec;
    app.Terminal = DesktopCalls().DefaultTerminal(DesktopCalls().MimeType(file));
    const std::vector<std::string> argv = ExecArguments(app, file);
    // A program that needs a terminal the user does not have: the desktop's
    // own opener decides.
    if (argv.empty()) DesktopCalls().Open(file);
    else DesktopCalls().Start(argv);
    return;
  }
  DesktopCalls().Open(file);
}

void TQXDocFrame::OpenWith(const std::string& path) { TFOpenWith::Run(path, this); }

void TQXDocFrame::GoToDocument() {
  if (!loaded_) return;
  if (!explore_application_.empty()) {
    RunExploreApplication(explore_application_);
    return;
  }
  if (!explore_folder_.empty()) {
    DesktopCalls().Explore(explore_folder_);
    return;
  }
  // A part inside a container (an attachment) goes to its container, the
  // message: a message file opens, a message of a mail store opens through
  // its source's command.
  const QXChainContainer c = ChainContainer(dd_);
  if (c.IsPart) {
    if (plat::path::IsAbsolute(c.Path)) {
      if (plat::fileio::FileExists(c.Path)) DesktopCalls().Open(c.Path);
    } else if (const std::string command = AskSource("OpenCommand", MakeChainHop(c.Source, c.Path)); !command.empty()) {
      RunSourceCommand(command);
    }
    return;
  }
  // The folder of the file the chain names first.
  std::string chain = dd_, source, path;
  if (!CutChainHop(chain, source, path) || !plat::path::IsAbsolute(path)) return;
  DesktopCalls().Explore(plat::fileio::DirExists(path) ? path : plat::path::Parent(path));
}

void TQXDocFrame::SaveAsClick() {
  const std::string path = GetDocumentPath();
  if (path.empty()) {
    ShowInformation(this, LookupText("MSG"));
    return;
  }
  const QXSaveChoice choice =
      SaveDialog()(this, QLookupText("BROWS_Dsaveas").remove('&'), std::string(plat::path::FileName(path)), {}, 0);
  if (choice.Path.empty()) return;
  std::error_code ec;
  std::filesystem::copy_file(path, choice.Path, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) ShowWarning(this, FormatText(LookupText("BROWS_UnableToCopy"), {FromQString(PathToQString(choice.Path))}));
}

void TQXDocFrame::DeleteClick() {
  if (!loaded_ || deleted_ || ReadOnlyZone(zone_)) return;
  const std::string plain = PlainDocumentFile();
  const std::string shown = Field("NAME");
  if (!ConfirmBox(nullptr, FormatText(LookupText(plain.empty() ? "BROWS_DeletePart" : "BROWS_DeleteFile"), {shown})))
    return;
  if (TheDataModule) DeleteResult(*TheDataModule, zone_, id_);
  // Only the file the chain names, and only a plain document's: what FOLDER
  // and NAME show may be a subject and mail folders, never a path.
  if (!plain.empty() && plat::fileio::FileExists(plain)) {
    std::error_code ec;
    if (!std::filesystem::remove(plain, ec) || ec) {
      ShowWarning(this, FormatText(LookupText("BROWS_UnableToDelete"), {shown}));
      return;
    }
  }
  MarkDeleted();
}

void TQXDocFrame::MarkDeleted() {
  deleted_ = true;
  reText->hide();
  pFuther->hide();
  ToolBar->hide();
  lbHead->setText(QLookupText("BROWS_Deleted"));
  QFont f = lbHead->font();
  f.setUnderline(false);
  lbHead->setFont(f);
  lbHead->unsetCursor();
  lbHead->setToolTip(QString());
  for (QXSchemaItem& item : schema_)
    if (item.Style == "L") item.Style = "B";
  FillGrid();
  setFixedHeight(pHeader->height() + pInfo->height() + 4);
  update();
  sg->viewport()->update();
  PumpWindowMessages();
}

void TQXDocFrame::CopyClick() {
  const QTextCursor c = reText->textCursor();
  if (c.hasSelection()) QApplication::clipboard()->setText(c.selectedText().replace(QChar::ParagraphSeparator, '\n'));
}

void TQXDocFrame::SelectAllClick() { reText->selectAll(); }

void TQXDocFrame::pmFilePopup() {
  const bool loaded = loaded_ == 1;
  for (QAction* a : {Open1, Open2, Open3, Gotodocument1}) a->setEnabled(loaded);
  SaveAs1->setEnabled(true);
  Delete1->setVisible(!ReadOnlyZone(zone_));
  Delete1->setEnabled(loaded && !deleted_);
  Gotofolder1->setEnabled(loaded);
}

void TQXDocFrame::pmEditPopup() {
  UpdateNavButtons();
  Copytoclipboard1->setEnabled(reText->textCursor().hasSelection());
  Selectall1->setEnabled(true);
  Preview1->setEnabled(mode_ == kList);
  List1->setEnabled(mode_ == kPreview);
}

void TQXDocFrame::sgMouseDown(int row, int column, Qt::MouseButton button, QPoint global) {
  if (column == kMarkColumn) {
    if (button == Qt::LeftButton) StartDrag();
    return;
  }
  if (column != kValueColumn || row < 0) return;
  const bool link = row < static_cast<int>(schema_.size()) && schema_[static_cast<size_t>(row)].Style == "L";
  if (link) {
    if (button == Qt::LeftButton) GoToDocument();
    else if (button == Qt::RightButton) {
      pmFilePopup();
      pmFolder->popup(global);
    }
    return;
  }
  if (button == Qt::LeftButton) {
    StartDrag();
  } else if (button == Qt::RightButton) {
    pmFilePopup();
    pmFile->popup(global);
  }
}
