// TFolderDialog: asks the user for a folder (the selected-documents panel
// uses it for the folder it copies its documents into).
#pragma once

#include <string>

class QWidget;

class TFolderDialog {
 public:
  TFolderDialog() = default;
  // Shows the folder chooser; true and Directory set when the user chose a
  // folder, false (Directory unchanged) when the user cancelled.
  bool Execute(QWidget* owner = nullptr);

  // Extra chooser flags of the caller (kept; the chooser has no use for
  // them).
  signed char Flags = 0;
  // Text above the folders (Windows-1251).
  std::string Title;
  // The chosen folder, the bytes the OS gave.
  std::string Directory;
  // Initial name shown (Windows-1251); the answer does not change it.
  std::string DisplayName;
};
