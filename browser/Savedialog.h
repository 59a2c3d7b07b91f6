// The save dialog the browser's and the frame's Save commands ask, behind
// one replaceable function, so tests answer it without a modal window.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

struct QXSaveChoice {
  std::string Path;  // OS bytes; empty: cancelled
  int Filter = 0;    // the chosen filter, from 1; 0 without filters
};

// title; proposed: the file name shown first (OS bytes); filters as the
// dialog lists them; first_filter (from 1) the one shown first.
using QXSaveDialog = std::function<QXSaveChoice(QWidget* parent, const QString& title, const std::string& proposed,
                                                const std::vector<std::string>& filters, int first_filter)>;

// The dialog in use: a QFileDialog ("SaveDialog") unless replaced. It opens
// in SaveDialogFolder, the proposed name selected there.
QXSaveDialog& SaveDialog();

// Sets up the default dialog (also for pictures of it): title, a save of any
// file, filters, the folder and the proposed name.
void PrepareSaveDialog(QFileDialog& dialog, const QString& title, const std::string& proposed,
                       const std::vector<std::string>& filters, int first_filter);

// Where a save dialog starts: the user's documents folder (XDG) when it
// exists, else the home folder; never the program's working folder.
std::string SaveDialogFolder();
