/*
 * PrepareSaveDialog sets up a Qt save dialog with a title, name filters, a start folder and a
 * proposed file. RunFileDialog runs it and answers the chosen path and filter. SaveDialog() hands
 * out one shared, assignable dialog function that starts as RunFileDialog.
 */
#include "browser/Savedialog.h"

#include <QFileDialog>
#include <QStringList>

#include "platform/fileio.h"
#include "platform/path.h"
#include "winbase/Qttext.h"

void PrepareSaveDialog(QFileDialog& dialog, const QString& title, const std::string& proposed,
                       const std::vector<std::string>& filters, int first_filter) {
  dialog.setWindowTitle(title);
  dialog.setObjectName("SaveDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  QStringList names;
  for (const std::string& f : filters) names << ToQString(f);
  if (!names.isEmpty()) {
    dialog.setNameFilters(names);
    // first_filter counts from 1. A value out of range leaves the dialog's own choice, normally
    // the first filter.
    if (first_filter >= 1 && first_filter <= names.size()) dialog.selectNameFilter(names[first_filter - 1]);
  }
  dialog.setDirectory(PathToQString(SaveDialogFolder()));
  if (!proposed.empty()) dialog.selectFile(PathToQString(proposed));
}

namespace {

QXSaveChoice RunFileDialog(QWidget* parent, const QString& title, const std::string& proposed,
                           const std::vector<std::string>& filters, int first_filter) {
  QFileDialog dialog(parent);
  PrepareSaveDialog(dialog, title, proposed, filters, first_filter);
  QStringList names;
  for (const std::string& f : filters) names << ToQString(f);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  QXSaveChoice choice;
  choice.Path = QStringToPath(dialog.selectedFiles().first());
  // Filter counts from 1 as well. It is 0 when there are no filters, or when the chosen filter is
  // not found, since indexOf then gives -1.
  choice.Filter = names.isEmpty() ? 0 : static_cast<int>(names.indexOf(dialog.selectedNameFilter())) + 1;
  return choice;
}

}  // namespace

std::string SaveDialogFolder() {
  const std::string documents = plat::path::UserDir("DOCUMENTS");
  // The documents folder is used only when it is known and exists; otherwise the home folder.
  return !documents.empty() && plat::fileio::DirExists(documents) ? documents : plat::path::HomeDir();
}

QXSaveDialog& SaveDialog() {
  // The static is set once, and callers may assign another function to the reference returned.
  static QXSaveDialog dialog = RunFileDialog;
  return dialog;
}
