// The system-information report for support: the program's version, the
// version blocks of the program and of every registered plug-in, the
// operating system, the default browser and mailer, and each search zone's
// database.ini and database.log. QXModuleInfo reads a file's version block
// (platform/verblock.h) and CutVersion shortens a dotted version; the
// user-interface facade uses both for the product version. No Qt here; the
// window is TFSysInfo (shell/SysInfo.h). Texts are Windows-1251.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysinfo.h"
#include "platform/verblock.h"

// The report's captions and layout.
struct QXProgramComponentsInfo {
  std::string HeaderFormat = "%s %s (Build %s)";
  std::string MainModuleCaption = "Main Module";
  std::string PluginsCaption = "Plug-ins";
  std::string UserSystemCaption = "User System";
  std::string OsCaption = "Operating System";
  std::string OsFormat = "%s %s.%s (%s)";
  std::string BrowserCaption = "Default Browser";
  std::string MailerCaption = "Default Mailer";
  std::string ZonesCaption = "Search Zones";
  int Indent = 2;  // blanks in front of module blocks and the system line
};

// The version block of one file, read without loading the file. A file that
// is missing, not ELF or damaged has no data: every value is empty.
class QXModuleInfo {
 public:
  QXModuleInfo(const std::string& path, int indent);

  // The value at a block path ("\StringFileInfo\040904E3\FileVersion");
  // empty without data or without such a value.
  std::string GetValue(std::string_view sub_block) const;
  // "\StringFileInfo\" + TranslationKey() + "\" + name.
  std::string Named(std::string_view name) const;
  std::string FileDescription() const { return Named("FileDescription"); }
  std::string FileVersion() const { return Named("FileVersion"); }
  std::string OriginalFilename() const { return Named("OriginalFilename"); }
  std::string ProductName() const { return Named("ProductName"); }
  std::string ProductVersion() const { return Named("ProductVersion"); }
  std::string Comments() const { return Named("Comments"); }

  // The path's last component, as the OS gave it.
  const std::string& FileName() const { return file_name_; }
  // Eight upper-case hexadecimal digits (language, code page) from the
  // first entry of "\VarFileInfo\Translation"; empty without one.
  const std::string& TranslationKey() const { return translation_; }
  const std::string& IndentText() const { return indent_; }
  bool HasData() const { return has_data_; }

 private:
  std::string file_name_, translation_, indent_;
  plat::verblock::Entries entries_;
  bool has_data_ = false;
};

// The block of one file: its name, a line of "-" as long, and the five
// labelled values (and "Comments:" only when not empty), each line indented.
std::string ModuleBlock(const QXModuleInfo& m);
// The first n dot-separated parts of v; v unchanged when it has fewer than n
// dots.
std::string CutVersion(std::string_view v, int n);

// The machine's own values behind the report: the running program file, the
// operating system, and the default browser's and mailer's program files.
// Tests install fixed ones.
class QXSystemSource {
 public:
  virtual ~QXSystemSource() = default;
  virtual std::string ProgramFile() = 0;
  virtual plat::sysinfo::OsVersion OsVersion() = 0;
  virtual std::string WebBrowser() = 0;
  virtual std::string MailClient() = 0;
};
// Installs source (not owned; null restores the machine's); answers the
// previous one.
QXSystemSource* SetSystemSource(QXSystemSource* source);

// The report of the chosen sections (0 header, 1 main module, 2 plug-ins,
// 3 user system, 4 search zones), in that order, separated by an empty line;
// CR LF line ends, no line break at either end.
std::string BuildSystemInfo(const QXProgramComponentsInfo& captions, std::initializer_list<int> sections);
std::string BuildSystemInfo(const QXProgramComponentsInfo& captions, const std::vector<int>& sections);
