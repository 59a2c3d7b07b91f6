// The program's texts: every text a window shows comes from the language
// file by key. The selected language's lines come first and the English
// file's lines after them, so English fills every gap. Texts are
// Windows-1251 bytes, as the files hold them. No Qt here: the windows'
// half (TranslateForm) is Qxtranslate.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Full path of the selected language file; set once at start-up, before the
// first window is translated. Empty until then: lookups read the English
// file afresh each time.
extern std::string LanguageFilePath;
// The font character set the language file names ("Charset"); 1
// (DEFAULT_CHARSET) until a file names one of the known sets.
extern int LanguageCharset;

// The lines of one language file (or of several, joined), looked up by name
// without regard to case; the first line of a name wins.
class QXLanguageList {
 public:
  // Appends the lines of text (CR LF, lone CR or lone LF end a line).
  void AddText(std::string_view text);
  // Appends the lines of a file; false (and nothing added) when it cannot be
  // read.
  bool AddFile(const std::string& path);
  // The raw value of the first line named name (compared ignoring case);
  // found tells whether there is such a line.
  std::string Value(std::string_view name, bool* found = nullptr) const;
  bool Has(std::string_view name) const;
  bool Empty() const { return lines_.empty(); }
  size_t Count() const { return lines_.size(); }

 private:
  struct Line {
    std::string upper_name, value;
  };
  std::vector<Line> lines_;
};

// The folder of the language files: AppPath + "/Language".
std::string LanguageFolder();
// The file of a language in the language folder: the one whose name equals
// name + ".lng" ignoring case ("German.LNG" is German); folder/name.lng
// when there is none.
std::string LanguageFileFor(const std::string& name);
// The language files of the folder (names without ".lng"), sorted.
std::vector<std::string> ListLanguages();

// Loads the selected language once per run (the selected file, then the
// English one). Before LanguageFilePath is set it does nothing, so a lookup
// made that early does not fix an empty list for the rest of the run.
void LoadLanguage();
// The raw value of key + "_" + AppTextSuffix when that is not empty, else of
// key.
std::string LookupTextInList(const QXLanguageList& list, const std::string& key);
// A raw value cleaned: trimmed, one pair of enclosing quotes removed, "\n"
// made a line feed.
std::string CleanLanguageText(const std::string& raw);
// The cleaned text of a key; empty when the key is missing.
std::string LookupText(const std::string& key);
// A size as the windows show it: megabytes (SizeToMbNumber) and the unit in
// the language ("SIZE_Mb"; "Mb" without one).
std::string SizeText(uint64_t bytes);
// The raw value for form translation: no cleaning.
std::string LookupRawText(const std::string& key);
// The loaded list, after LoadLanguage (empty before the path is set).
const QXLanguageList& LanguageTexts();
// The Win32 value of a charset name ("RUSSIAN_CHARSET" is 204), -1 for an
// unknown name; compared ignoring case.
int CharsetFromName(std::string_view name);

// Forgets the loaded texts, the path and the charset (tests; a new language
// takes effect at the next start otherwise).
void ResetLanguage();
