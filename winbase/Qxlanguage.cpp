/*
 * Reads language files of NAME=value lines into a list and looks texts up in it. The first load,
 * once LanguageFilePath is set, reads the chosen file and then the English file behind it; because
 * Value takes the first line that matches, the chosen language wins and English fills the gaps. A
 * lookup tries the key with AppTextSuffix, then the bare key, and CleanLanguageText trims and
 * unquotes the result. ResetLanguage drops the list, the path and the charset, so the next lookup
 * starts over.
 */
#include "winbase/Qxlanguage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/Qxapp.h"
#include "core/Qxfiles.h"
#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"

std::string LanguageFilePath;
// 1 is DEFAULT_CHARSET in the table below; a language file's Charset line may replace it.
int LanguageCharset = 1;

namespace {

// Created by LoadLanguage and destroyed by ResetLanguage; null before the first load.
std::unique_ptr<QXLanguageList> g_texts;

// The largest language file we read: far above any real one.
constexpr uint64_t kMaxLanguageFile = 16u << 20;

struct CharsetName {
  const char* name;
  int value;
};
// A Charset value from a language file, matched by name ignoring case, gives the number beside it.
const CharsetName kCharsets[] = {
    {"ANSI_CHARSET", 0},         {"DEFAULT_CHARSET", 1},      {"SYMBOL_CHARSET", 2},
    {"MAC_CHARSET", 77},         {"SHIFTJIS_CHARSET", 128},   {"HANGEUL_CHARSET", 129},
    {"JOHAB_CHARSET", 130},      {"GB2312_CHARSET", 134},     {"CHINESEBIG5_CHARSET", 136},
    {"GREEK_CHARSET", 161},      {"TURKISH_CHARSET", 162},    {"HEBREW_CHARSET", 177},
    {"ARABIC_CHARSET", 178},     {"BALTIC_CHARSET", 186},     {"RUSSIAN_CHARSET", 204},
    {"THAI_CHARSET", 222},       {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},
};

std::string EnglishFile() { return LanguageFileFor("English"); }

}  // namespace

void QXLanguageList::AddText(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Lines may end in CR LF, LF or CR alone. For "A=1\r\nB=2" the scan stops at the CR, then
    // skips the CR and the LF, and goes on with B.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    const size_t eq = line.find('=');
    // A line without "=" is never found; the name is not trimmed.
    if (eq != std::string_view::npos)
      lines_.push_back({plat::UpperCase(line.substr(0, eq)), std::string(line.substr(eq + 1))});
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
}

bool QXLanguageList::AddFile(const std::string& path) {
  std::string data;
  // An empty path or a failed read leaves the list unchanged and answers false.
  if (path.empty() || plat::fileio::ReadFile(path, data, kMaxLanguageFile) != plat::fileio::IoStatus::Ok) return false;
  AddText(data);
  return true;
}

std::string QXLanguageList::Value(std::string_view name, bool* found) const {
  const std::string upper = plat::UpperCase(name);
  // A linear scan in which the first match wins, so lines added earlier shadow later duplicates.
  for (const Line& l : lines_) {
    if (l.upper_name == upper) {
      if (found) *found = true;
      return l.value;
    }
  }
  if (found) *found = false;
  return std::string();
}

bool QXLanguageList::Has(std::string_view name) const {
  bool found = false;
  Value(name, &found);
  return found;
}

std::string LanguageFolder() { return plat::path::Join(AppPath, "Language"); }

std::vector<std::string> ListLanguages() {
  QXStrings names;
  ListFolder(LanguageFolder(), ".LNG|", names);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return plat::CompareSort(a, b) < 0; });
  return names;
}

std::string LanguageFileFor(const std::string& name) {
  const std::string folder = LanguageFolder();
  const std::string exact = plat::path::Join(folder, name + ".lng");
  // The exact name is tried first; the case-blind scan below runs only when that file is missing.
  if (plat::fileio::FileExists(exact)) return exact;
  // The file name may differ in case ("German.LNG" is German).
  std::error_code ec;
  // The error_code overloads make a missing or unreadable folder produce no entries instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (plat::EqualNoCase(file, name + ".lng") && entry.is_regular_file(ec)) return entry.path().string();
  }
  // With no match the exact path is still returned, so the caller's read of it fails and reports
  // the problem.
  return exact;
}

void LoadLanguage() {
  if (g_texts) return;
  // Made only once the path is known: an early call must not fix an empty
  // list for the whole run.
  if (LanguageFilePath.empty()) return;
  g_texts = std::make_unique<QXLanguageList>();
  const std::string english = EnglishFile();
  // The paths are compared ignoring case, so a chosen file that is the English file is not read
  // twice.
  const bool is_english = plat::UpperCase(LanguageFilePath) == plat::UpperCase(english);
  if (!g_texts->AddFile(LanguageFilePath) && !is_english)
    std::fprintf(stderr, "Language file %s cannot be read; the texts are English\n", LanguageFilePath.c_str());
  if (!is_english && !g_texts->AddFile(english))
    std::fprintf(stderr, "Language file %s cannot be read\n", english.c_str());
  // With English chosen, a warning appears only when nothing at all was read.
  if (is_english && g_texts->Empty()) std::fprintf(stderr, "Language file %s cannot be read\n", english.c_str());
  const int charset = CharsetFromName(LookupText("Charset"));
  // A Charset name not in the table leaves LanguageCharset as it was.
  if (charset >= 0) LanguageCharset = charset;
}

std::string LookupTextInList(const QXLanguageList& list, const std::string& key) {
  std::string v = list.Value(key + "_" + AppTextSuffix);
  // An empty value counts as absent, so "KEY_x=" falls back to "KEY".
  if (v.empty()) v = list.Value(key);
  return v;
}

std::string LookupRawText(const std::string& key) {
  // Until a language is chosen, each lookup reads the English file again; nothing is cached, so
  // LoadLanguage can still build the list later.
  if (!g_texts && LanguageFilePath.empty()) {
    // Before the language is chosen: the English file, read for this lookup.
    QXLanguageList english;
    english.AddFile(EnglishFile());
    return LookupTextInList(english, key);
  }
  LoadLanguage();
  return LookupTextInList(*g_texts, key);
}

std::string CleanLanguageText(const std::string& raw) {
  // Trimmed of blanks and control characters; then one leading and, on its
  // own, one trailing double quote go; the two characters \ n become a line
  // feed.
  std::string v = TrimText(raw);
  if (!v.empty() && v.front() == '"') v.erase(0, 1);
  // "\"Hello\"" gives Hello, and "\"Hi" gives Hi: each quote is removed on its own.
  if (!v.empty() && v.back() == '"') v.pop_back();
  return ReplaceAll(v, "\\n", "\n");
}

std::string LookupText(const std::string& key) { return CleanLanguageText(LookupRawText(key)); }

std::string SizeText(uint64_t bytes) {
  const std::string unit = LookupText("SIZE_Mb");
  // Without a translated unit the size reads as, for example, "12.5 Mb".
  return SizeToMbNumber(bytes) + " " + (unit.empty() ? std::string("Mb") : unit);
}

const QXLanguageList& LanguageTexts() {
  static const QXLanguageList kEmpty;
  LoadLanguage();
  // Before a language path is set, callers get an empty list, not a missing one.
  return g_texts ? *g_texts : kEmpty;
}

int CharsetFromName(std::string_view name) {
  for (const CharsetName& c : kCharsets)
    if (plat::EqualNoCase(name, c.name)) return c.value;
  return -1;
}

void ResetLanguage() {
  g_texts.reset();
  LanguageFilePath.clear();
  // Back to the default charset, so a following load starts as the first one did.
  LanguageCharset = 1;
}
