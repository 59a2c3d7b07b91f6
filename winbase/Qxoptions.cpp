#include "winbase/Qxoptions.h"

#include <climits>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "core/Qxapp.h"
#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "winbase/Qxlanguage.h"

namespace {

// A DWORD of a key that may be missing: 0 then (RegReadInt would answer -1,
// which is also what a stored 0xFFFFFFFF reads as).
int ReadInt(RegRoot root, const std::string& key, const char* name) {
  if (plat::reg::OpenKey(root, key) != plat::reg::Result::Ok) return 0;
  return RegReadInt(root, key, name);
}

// The idle interval is handed to the idle hook as a number of seconds; a
// value that is not a whole number above 0 would stop it, so it reads as 60.
std::string CleanIdleInterval(const std::string& text) {
  int64_t v = 0;
  if (!TryParseInt(text, v) || v <= 0 || v > INT_MAX) return "60";
  return std::to_string(v);
}

// A desktop entry's string value: backslash and the control characters a
// line cannot hold are escaped.
std::string DesktopValue(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string QXOptions::BaseKey() { return AppRegistryPath(); }
std::string QXOptions::CommonKey() { return AppCommonKey(); }
std::string QXOptions::BrowserKey() { return BaseKey() + "\\Config\\Browser"; }

QXOptions::QXOptions() {
  if (LoadOptions(AppRootKey) == -1) {
    FirstRun = true;
    if (LoadOptions(kHKLM) == -1) NoSettings = true;
    Saved = false;
    SaveOptions();
  }
}

QXOptions::~QXOptions() { SaveOptions(); }

int QXOptions::LoadOptions(RegRoot root) {
  const std::string common = CommonKey(), browser = BrowserKey();
  // The options word as fwtool reads it too (core/Qxapp.h).
  if (!ReadOptionsWord(root, Options)) return -1;
  HistoryLength = ReadInt(root, common, "HistoryLength");
  FastSearchHotKey = RegReadString(root, common, "FastSearchHotKey");
  if (FastSearchHotKey.empty()) FastSearchHotKey = "CtrlInsIns";
  const int docs = ReadInt(root, browser, "DocsOnPage");
  const int pages = ReadInt(root, browser, "PagesInList");
  const int lines = ReadInt(root, browser, "TextStrings");
  MaxDocsShow = ReadInt(root, browser, "MaxDocsShow");
  // An empty value keeps the folder the data module chose.
  const std::string db = RegReadString(AppRootKey, BaseKey(), "DBPath");
  if (!db.empty() && !detached_) AppDBPath = db;
  DefaultSortOrder = ReadInt(root, browser, "DefaultSortOrder");
  DefaultSortRec = RegReadString(root, browser, "DefaultSortRec");
  CurrentDataServer = RegReadString(kHKLM, BaseKey(), "CurrentDataServer");
  CurrentSA = RegReadString(kHKLM, BaseKey(), "CurrentSA");
  SelStart = RegReadString(root, browser, "SelStart");
  SelStop = RegReadString(root, browser, "SelStop");
  DefaultShedule = RegReadString(root, common, "DefaultShedule");
  DefaultLanguage = RegReadString(root, common, "DefaultLanguage");
  IdleInterval = CleanIdleInterval(RegReadString(root, common, "IdleInterval"));
  if (SelStart.empty()) SelStart = "<font color='red'>";
  if (SelStop.empty()) SelStop = "</font>";
  if (DefaultShedule.empty()) DefaultShedule = "Never";
  if (DefaultLanguage.empty()) DefaultLanguage = "English";
  if (docs > 0) DocsOnPage = docs;
  if (pages > 0) PagesInList = pages;
  if (lines > 0) TextStrings = lines;
  Saved = true;
  return 0;
}

void QXOptions::SaveOptions() {
  if (Saved || detached_) return;
  const std::string common = CommonKey(), browser = BrowserKey();
  RegWriteInt(AppRootKey, common, "HistoryLength", HistoryLength);
  RegWriteString(AppRootKey, common, "FastSearchHotKey", FastSearchHotKey);
  RegWriteInt(AppRootKey, common, "Options", static_cast<int>(Options));
  RegWriteInt(AppRootKey, browser, "DocsOnPage", DocsOnPage);
  RegWriteInt(AppRootKey, browser, "PagesInList", PagesInList);
  RegWriteInt(AppRootKey, browser, "TextStrings", TextStrings);
  RegWriteInt(AppRootKey, browser, "MaxDocsShow", MaxDocsShow);
  RegWriteInt(AppRootKey, browser, "DefaultSortOrder", DefaultSortOrder);
  RegWriteString(AppRootKey, browser, "DefaultSortRec", DefaultSortRec);
  RegWriteString(AppRootKey, browser, "SelStart", SelStart);
  RegWriteString(AppRootKey, browser, "SelStop", SelStop);
  RegWriteString(AppRootKey, common, "DefaultShedule", DefaultShedule);
  RegWriteString(AppRootKey, common, "DefaultLanguage", DefaultLanguage);
  RegWriteString(AppRootKey, common, "IdleInterval", IdleInterval);
  Saved = true;
}

void QXOptions::AssignStored(const QXOptions& other) {
  Options = other.Options;
  DocsOnPage = other.DocsOnPage;
  PagesInList = other.PagesInList;
  TextStrings = other.TextStrings;
  MaxDocsShow = other.MaxDocsShow;
  HistoryLength = other.HistoryLength;
  DefaultSortRec = other.DefaultSortRec;
  DefaultSortOrder = other.DefaultSortOrder;
  DefaultShedule = other.DefaultShedule;
  DefaultLanguage = other.DefaultLanguage;
  SelStart = other.SelStart;
  SelStop = other.SelStop;
  FastSearchHotKey = other.FastSearchHotKey;
  IdleInterval = other.IdleInterval;
  Saved = false;
}

bool QXOptions::SetFlag(uint32_t mask, bool on) {
  Options = on ? (Options | mask) : (Options & ~mask);
  Saved = false;
  return IsSet(mask);
}

bool QXOptions::SetRunAtStartup(bool on) {
  if (on == IsSet(kRunAtStartup)) return on;
  const std::string path = AutostartEntryPath();
  bool done = false;
  if (on) {
    done = plat::fileio::MakeDirs(plat::path::Parent(path)) == plat::fileio::IoStatus::Ok &&
           plat::fileio::WriteFileAtomic(path, AutostartEntryText(plat::path::ExecutablePath(), AppName)) ==
               plat::fileio::IoStatus::Ok;
  } else {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    done = !ec;
  }
  // Only what was done is recorded, so the switch never claims an entry
  // that is not there (or denies one that is).
  if (done) SetFlag(kRunAtStartup, on);
  return IsSet(kRunAtStartup);
}

void QXOptions::ReadFont(FontSpec& font, const std::string& key, const std::string& prefix) {
  RegRoot root = kHKCU;
  std::string name = RegReadString(root, key, prefix + "Name");
  if (name.empty()) {
    root = kHKLM;
    name = RegReadString(root, key, prefix + "Name");
  }
  if (name.empty()) return;
  const int charset = RegReadInt(root, key, prefix + "Charset");
  const int size = RegReadInt(root, key, prefix + "Size");
  const int color = RegReadInt(root, key, prefix + "Color");
  const int style = RegReadInt(root, key, prefix + "Style");
  font.Name = name;
  font.Charset = charset;
  font.Size = size == 0 ? 10 : size;
  font.Color = static_cast<uint32_t>(color);
  const int kStored = FontSpec::kBold | FontSpec::kItalic | FontSpec::kUnderline;
  font.Style = (font.Style & ~kStored) | (style & kStored);
}

void QXOptions::WriteFont(const FontSpec& font, const std::string& key, const std::string& prefix) {
  RegWriteString(AppRootKey, key, prefix + "Name", font.Name);
  RegWriteInt(AppRootKey, key, prefix + "Charset", font.Charset);
  RegWriteInt(AppRootKey, key, prefix + "Size", font.Size);
  RegWriteInt(AppRootKey, key, prefix + "Color", static_cast<int>(font.Color));
  RegWriteInt(AppRootKey, key, prefix + "Style", font.Style & (FontSpec::kBold | FontSpec::kItalic | FontSpec::kUnderline));
}

std::string AutostartEntryPath() { return plat::path::Join(plat::path::ConfigHome(), "autostart/fernwhistle.desktop"); }

std::string DesktopExecArgument(const std::string& program) {
  // Inside the quotes \ " ` $ take a backslash and % is doubled; then the
  // value's own escapes double every backslash and spell out tab, newline and
  // return (as the file manager's action does it).
  std::string arg;
  for (char c : program) {
    if (c == '\\' || c == '"' || c == '`' || c == '$') arg.push_back('\\');
    if (c == '%') arg.push_back('%');
    arg.push_back(c);
  }
  return DesktopValue("\"" + arg + "\"");
}

std::string AutostartEntryText(const std::string& program, const std::string& name) {
  return "[Desktop Entry]\nType=Application\nName=" + DesktopValue(plat::Cp1251ToUtf8(name)) +
         "\nExec=" + DesktopExecArgument(program) + " /s\n";
}

namespace {

// The stored choice is the text of the language it was chosen in. Where it
// is the "unsorted" or "relevance" entry of another language, the same
// entry of this one: after a change of language the choice stays, rather
// than naming no entry (field titles come from the subject area, the same
// in every language).
std::string ChoiceInThisLanguage(const std::string& choice) {
  static const char* const kKeys[] = {"SORT_None", "SORT_Relevancy"};
  for (const char* key : kKeys)
    if (choice == LookupText(key)) return choice;
  // Read once per language file and choice: the browser asks at every search.
  static std::mutex mu;
  static std::map<std::pair<std::string, std::string>, std::string> known;
  std::lock_guard<std::mutex> lock(mu);
  const auto at = std::make_pair(LanguageFilePath, choice);
  if (auto it = known.find(at); it != known.end()) return it->second;
  std::string mapped = choice;
  for (const std::string& language : ListLanguages()) {
    QXLanguageList list;
    if (!list.AddFile(LanguageFileFor(language))) continue;
    for (const char* key : kKeys)
      if (choice == CleanLanguageText(LookupTextInList(list, key))) mapped = LookupText(key);
    if (mapped != choice) break;
  }
  known.emplace(at, mapped);
  return mapped;
}

}  // namespace

BrowserSortChoice EffectiveSortChoice(const std::string& choice, bool order_az) {
  if (choice.empty()) return {LookupText("SORT_Relevancy"), true};
  return {ChoiceInThisLanguage(choice), order_az};
}
