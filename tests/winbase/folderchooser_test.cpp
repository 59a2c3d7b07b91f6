// The folder chooser: Cancel keeps Directory, a chosen folder comes back
// with the bytes the OS gave.
#include <gtest/gtest.h>

#include <QFileDialog>

#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qttext.h"
#include "winbase/Qxfolderdlg.h"

namespace {

TEST(FolderChooser, CancelKeepsDirectory) {
  fwtest::TestEnv env(false);
  for (const std::string start : {"", "/kept/as/it/was"}) {
    TFolderDialog dlg;
    dlg.Directory = start;
    fwtest::WhenShown("FolderDialog", [](QWidget* w) { static_cast<QFileDialog*>(w)->reject(); });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(dlg.Directory, start);
  }
}

TEST(FolderChooser, ChosenFolderComesBackByteForByte) {
  fwtest::TestEnv env(false);
  const std::string folder = env.MakeDir("Папка é");
  TFolderDialog dlg;
  dlg.Title = "Choose";
  dlg.Flags = 0x60;
  QString title;
  fwtest::WhenShown("FolderDialog", [&](QWidget* w) {
    auto* fd = static_cast<QFileDialog*>(w);
    title = fd->windowTitle();
    fd->setDirectory(PathToQString(env.Root()));
    fd->selectFile(PathToQString(folder));
    static_cast<QDialog*>(fd)->accept();  // the file dialog's own accept checks the choice
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Directory, folder);
  EXPECT_EQ(title, "Choose");
  EXPECT_EQ(dlg.Flags, 0x60);
}

}  // namespace
