/*
 * Shows Qt's folder chooser, starting in the caller's Directory or the home folder, and writes the
 * chosen folder back as path bytes.
 */
#include "winbase/Qxfolderdlg.h"

#include <QFileDialog>

#include "platform/path.h"
#include "winbase/Qttext.h"

bool TFolderDialog::Execute(QWidget* owner) {
  QFileDialog dlg(owner, ToQString(Title));
  dlg.setObjectName("FolderDialog");
  // Qt's own dialog is used, not the platform's, so these options and the object name apply.
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setDirectory(PathToQString(Directory.empty() ? plat::path::HomeDir() : Directory));
  if (!DisplayName.empty()) dlg.selectFile(ToQString(DisplayName));
  if (dlg.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dlg.selectedFiles();
  // An accepted dialog with nothing selected clears Directory and still answers true.
  Directory = chosen.isEmpty() ? std::string() : QStringToPath(chosen.front());
  return true;
}
