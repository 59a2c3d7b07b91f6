/*
 * Builds the plain-text support report out of five numbered sections. Section assembles each one
 * from the captions and from the installed QXSystemSource, which is the machine's own unless
 * SetSystemSource put another in. Module sections read each file's version block through
 * QXModuleInfo and lay it out with ModuleBlock. Plug-ins come from the registered data sources,
 * and zones from the registry list of database.ini files. Outside text passes through Shown, so it
 * ends up Windows-1251, and BuildSystemInfo joins the chosen sections in fixed order and trims the
 * result.
 */
#include "shell/Qxsysinfo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/Qxapp.h"
#include "core/Qxfiles.h"
#include "core/Qxreg.h"
#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace {

constexpr const char* kCrLf = "\r\n";

// A text from outside (file names, os-release, zone files) as shown: UTF-8
// converted when it is valid UTF-8, else taken as Windows-1251.
std::string Shown(std::string_view text) {
  // Text that is not valid UTF-8 is returned byte for byte.
  return plat::IsValidUtf8(text) ? plat::Utf8ToCp1251(text) : std::string(text);
}

// Every line of text shown that way, joined by CR LF.
std::string ShownLines(std::string_view text) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t end = text.find_first_of("\r\n", pos);
    out += Shown(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) return out;
    out += kCrLf;
    // A CR LF pair counts as one break, and a lone CR or LF counts as one each. For example,
    // "a\r\nb\nc" gives "a", "b" and "c"; at the CR in position 1 the next byte is LF, so pos
    // jumps by 2.
    pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
}

std::string Box(const std::string& t) {
  // The rule has one '=' per byte of t, which lines up because Windows-1251 uses one byte per
  // character.
  const std::string line(t.size(), '=');
  return line + kCrLf + t + kCrLf + line;
}

std::string Underline(const std::string& t, char c) { return t + kCrLf + std::string(t.size(), c); }

// format with each "%s" replaced by the next value (values are never read as
// a format).
std::string Fill(std::string_view format, std::initializer_list<std::string> values) {
  std::string out;
  auto next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // A "%s" with no value left becomes nothing, and surplus values are dropped. A lone '%' or any
    // other sequence is copied as is. For example, "%s %s.%s (%s)" with four values gives "name
    // version.build (release)".
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (next != values.end()) out += *next++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string ReadTrimmed(const std::string& path) {
  std::string text;
  // Any read failure gives an empty text, so the zone shows only its underline.
  if (plat::fileio::ReadFile(path, text) != plat::fileio::IoStatus::Ok) return std::string();
  return ShownLines(TrimText(text));
}

class MachineSource : public QXSystemSource {
 public:
  std::string ProgramFile() override { return plat::path::ExecutablePath(); }
  plat::sysinfo::OsVersion OsVersion() override { return plat::sysinfo::CurrentOsVersion(); }
  std::string WebBrowser() override { return plat::sysinfo::FindProgram(GetWebBrowser()); }
  std::string MailClient() override { return plat::sysinfo::FindProgram(GetMailClient()); }
};

// Not owned. Null means the machine's own source.
QXSystemSource* g_source = nullptr;

QXSystemSource& Source() {
  // Built on first use and kept for the rest of the run.
  static MachineSource machine;
  return g_source ? *g_source : machine;
}

bool IsHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// The registered plug-in files, each once (compared as real paths), in the
// order of the registered data sources; missing files are left out.
std::vector<std::string> PluginFiles() {
  QXStrings names;
  ListRegisteredDataSources(names);
  std::vector<std::string> files, real;
  for (const std::string& name : names) {
    const std::string file = GetInprocServerFile(name);
    struct stat st;
    // Skips data sources whose server file is empty, cannot be stat'ed, or is not a regular file.
    if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // With a null buffer, realpath allocates the result, which is freed through std::free. When it
    // fails, the plain path is the key. Two names that reach one file through links are listed
    // once, under the first name's path.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(file.c_str(), nullptr), &std::free);
    const std::string key = resolved ? resolved.get() : file;
    if (std::find(real.begin(), real.end(), key) != real.end()) continue;
    real.push_back(key);
    files.push_back(file);
  }
  return files;
}

std::string Section(const QXProgramComponentsInfo& c, int section) {
  // A negative Indent counts as 0.
  const std::string indent(static_cast<size_t>(std::max(c.Indent, 0)), ' ');
  QXSystemSource& source = Source();
  switch (section) {
    case 0:
      // The header is boxed, so the program file is read with no indent.
      return Box(Fill(c.HeaderFormat, {AppName, AppVersion, QXModuleInfo(source.ProgramFile(), 0).FileVersion()}));
    case 1:
      return Underline(c.MainModuleCaption, '=') + kCrLf + kCrLf + ModuleBlock(QXModuleInfo(source.ProgramFile(), c.Indent));
    case 2: {
      std::string text = Underline(c.PluginsCaption, '=');
      // Each plug-in block follows an empty line. Without plug-ins, the section is only the
      // underlined caption.
      for (const std::string& file : PluginFiles()) text += kCrLf + std::string(kCrLf) + ModuleBlock(QXModuleInfo(file, c.Indent));
      return text;
    }
    case 3: {
      const plat::sysinfo::OsVersion os = source.OsVersion();
      // The OS line is the one line outside the module blocks that takes the indent.
      return Box(c.UserSystemCaption) + kCrLf + kCrLf + Underline(c.OsCaption, '=') + kCrLf + kCrLf + indent +
             Fill(c.OsFormat, {Shown(os.name), Shown(os.version), Shown(os.build), Shown(os.release)}) + kCrLf + kCrLf +
             Underline(c.BrowserCaption, '=') + kCrLf + kCrLf + ModuleBlock(QXModuleInfo(source.WebBrowser(), c.Indent)) +
             kCrLf + kCrLf + Underline(c.MailerCaption, '=') + kCrLf + kCrLf +
             ModuleBlock(QXModuleInfo(source.MailClient(), c.Indent));
    }
    case 4: {
      std::string text = Box(c.ZonesCaption);
      QXStrings zones;
      // Each listed value is a zone's database.ini path. Its log is the same path with .log as its
      // extension.
      RegReadList(kHKCU, AppRegistryPath() + "\\DataBases", zones);
      for (const std::string& ini : zones) {
        text += kCrLf + std::string(kCrLf) + Underline(Shown(IniReadString(ini, "DataBase", "Name")), '=');
        text += kCrLf + std::string(kCrLf) + Underline("database.ini", '-') + kCrLf + ReadTrimmed(ini);
        text += kCrLf + std::string(kCrLf) + Underline("database.log", '-') + kCrLf +
                ReadTrimmed(plat::path::ChangeExtension(ini, ".log"));
      }
      return text;
    }
    default:
      // Numbers outside 0–4 give no text.
      return std::string();
  }
}

}  // namespace

QXModuleInfo::QXModuleInfo(const std::string& path, int indent)
    : file_name_(plat::path::FileName(path)), indent_(static_cast<size_t>(std::max(indent, 0)), ' ') {
  // An empty path, such as a browser that was not found, is not read, and has_data_ stays false,
  // so every value is empty.
  has_data_ = !path.empty() && plat::verblock::ReadBlockFromFile(path, entries_);
  const std::string t = TrimText(GetValue("\\VarFileInfo\\Translation"));
  // Accepts exactly eight hex digits, alone or followed by a blank and further entries. Lower-case
  // a–f are made upper-case, so "040904e3 ..." becomes the key "040904E3". Anything else leaves
  // translation_ empty.
  if (t.size() >= 8 && IsHex(std::string_view(t).substr(0, 8)) && (t.size() == 8 || t[8] == ' ')) {
    translation_ = t.substr(0, 8);
    for (char& ch : translation_)
      if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 32);
  }
}

std::string QXModuleInfo::GetValue(std::string_view sub_block) const {
  return has_data_ ? plat::verblock::Value(entries_, sub_block) : std::string();
}

std::string QXModuleInfo::Named(std::string_view name) const {
  // For example, "FileVersion" with key "040904E3" gives "\StringFileInfo\040904E3\FileVersion".
  return GetValue("\\StringFileInfo\\" + translation_ + "\\" + std::string(name));
}

std::string ModuleBlock(const QXModuleInfo& m) {
  const std::string& i = m.IndentText();
  const std::string name = Shown(m.FileName());
  // The dashes match the shown name's byte length.
  std::string text = i + name + kCrLf + i + std::string(name.size(), '-');
  const std::pair<const char*, std::string> rows[] = {
      {"File Description:  ", m.FileDescription()}, {"File Version:      ", m.FileVersion()},
      {"Original FileName: ", m.OriginalFilename()}, {"Product Name:      ", m.ProductName()},
      {"Product Version:   ", m.ProductVersion()}};
  // Labels are padded to 19 columns so the values line up. The five rows are written even when a
  // value is empty.
  for (const auto& [label, value] : rows) text += kCrLf + i + label + Shown(value);
  const std::string comments = m.Comments();
  if (!comments.empty()) text += kCrLf + i + "Comments:          " + Shown(comments);
  return text;
}

std::string CutVersion(std::string_view v, int n) {
  if (n <= 0) return std::string(v);
  int dots = 0;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == '.' && ++dots == n) return std::string(v.substr(0, i));
  return std::string(v);
}

QXSystemSource* SetSystemSource(QXSystemSource* source) {
  // Returning the previous source lets a test put it back.
  QXSystemSource* previous = g_source;
  g_source = source;
  return previous;
}

std::string BuildSystemInfo(const QXProgramComponentsInfo& captions, const std::vector<int>& sections) {
  std::string text;
  // The fixed 0–4 loop sets the order, whatever the caller's list says. A number listed twice
  // still gives one section.
  for (int s = 0; s <= 4; ++s) {
    if (std::find(sections.begin(), sections.end(), s) == sections.end()) continue;
    // The separator goes before every section but 0, even when that section comes first. The final
    // TrimText removes that leading break.
    if (s > 0) text += kCrLf + std::string(kCrLf);
    text += Section(captions, s);
  }
  return TrimText(text);
}

std::string BuildSystemInfo(const QXProgramComponentsInfo& captions, std::initializer_list<int> sections) {
  return BuildSystemInfo(captions, std::vector<int>(sections));
}
