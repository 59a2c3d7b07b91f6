// QXOptionsEdit: what the options dialog shows and edits, without a window.
// It fills the dialog's values from the options store (or from a copy of the
// installation defaults), keeps the five font samples, lists the sort
// entries and the languages, works out the sample's highlighted hit, and runs
// the steps of Apply against the store. TFOptions only mirrors these values
// in its controls.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/Qxtexts.h"
#include "winbase/Qxoptions.h"

class QXSubjectArea;

// A font item of the dialog, in the order of its item box: the text key of
// its name, the registry prefix of its five values, and whether they live
// under the common key (else the browser key).
struct QXOptionFontItem {
  const char* TextKey;
  const char* Prefix;
  bool Common;
};
inline constexpr int kOptionFontCount = 5;
inline constexpr QXOptionFontItem kOptionFontItems[kOptionFontCount] = {
    {"OPTIONS_FONT_FIND", "EditFont", true},
    {"OPTIONS_FONT_BHEADER", "HeaderFont", false},
    {"OPTIONS_FONT_TEXT", "CommonFont", false},
    {"OPTIONS_FONT_BTEXT", "TextFont", false},
    {"OPTIONS_FONT_SELTEXT", "SelText", false},
};
// The index of the item whose prefix is prefix ("HeaderFont" ...), else -1.
int OptionFontIndex(std::string_view prefix);
// A sample's font before the settings name one: Arial 9 for the query box
// and the text, 10 bold underlined blue for the header, 8 for the other
// lines, 9 bold red for the hits.
FontSpec DesignItemFont(int item);

class QXOptionsEdit {
 public:
  // The hot-key values in the order of the dialog's radio items.
  static constexpr const char* kHotKeys[3] = {"CtrlInsIns", "CtrlCC", "Disabled"};
  // 0 for "CtrlInsIns", 2 for "Disabled", 1 for anything else.
  static int HotKeyIndex(std::string_view value);
  // "CtrlInsIns" for 0, "CtrlCC" for 1, "Disabled" for any other.
  static std::string HotKeyValue(int index);
  // The sort box (here and in the browser's page list): the texts of
  // "SORT_None" and "SORT_Relevancy", then per name of the area's
  // comma-separated "SortRecs" (up to the first empty one) the field's
  // title, or the name when the area has no such field.
  static std::vector<std::string> SortItems(const QXSubjectArea* area, const QXTextLookup& lookup);
  // How many characters of the sample text show in the hit font: up to and
  // including the first blank at or after the 20th character (of the first
  // 10000), else 19 (fewer when the text is shorter).
  static int HighlightLength(std::string_view text);
  // A font size the dialog accepts: 6 to 16 points.
  static constexpr int kMinFontSize = 6;
  static constexpr int kMaxFontSize = 16;
  static int ClampFontSize(int size);

  QXOptionsEdit();
  ~QXOptionsEdit();
  QXOptionsEdit(const QXOptionsEdit&) = delete;
  QXOptionsEdit& operator=(const QXOptionsEdit&) = delete;

  // Every value from the copy of the installation defaults while there is
  // one, else from store: switches, hot key, counts, sort entry (none when
  // the stored text names no entry) and direction, the zone folder
  // (AppDBPath), the languages (the ".lng" files of the language folder,
  // sorted) with the stored one selected, or else the first.
  void Fill(const QXOptions& store);
  // Defaults: the installation values (machine root) into a copy, which the
  // dialog then shows; false, nothing changed, when the machine root holds
  // no options. The store and the global values stay as they are.
  bool LoadDefaults();
  bool HasDefaults() const { return defaults_ != nullptr; }
  void DropDefaults() { defaults_.reset(); }

  // The samples: each item's design font, then what the registry holds.
  void LoadFonts();
  // Each sample into the user's registry.
  void SaveFonts() const;

  struct Notice {
    bool Warning;      // else an information
    std::string Text;  // Windows-1251
  };
  // Apply's steps, in order; answers the boxes to show. A copy of the
  // defaults goes into the store first (kRunAtStartup through
  // SetRunAtStartup) and is dropped. Then: the five general switches all set
  // when one of them differs; kBalanceWorkload and kUpdateWhenIdle when
  // changed; kAutoExpand and kDefaultOr; a new zone
  // folder is made and then stored at once ("MSG_OPTIONS_TAKE_EFFECT"), or,
  // when it cannot be made (or is not an absolute path), "MSG_CANT_CREATE_DB"
  // followed by it and DBPath back to AppDBPath; "MSG_LNG_OPTIONS_TAKE_EFFECT"
  // for another language; then the fonts, counts, sort, language and hot key
  // are stored and saved.
  std::vector<Notice> Apply(QXOptions& store, const QXTextLookup& lookup);

  // The dialog's values.
  bool RunAtStartup = false;
  bool OpenManager = false;
  bool MinimizeToTray = false;
  bool AlwaysOnTop = false;
  bool StartMinimized = false;
  bool BalanceWorkload = false;
  bool UpdateWhenIdle = false;
  bool QueryAutoExpand = false;
  bool QueryDefaultOperOR = false;
  // The hot key being edited.
  std::string PendingHotKey = "CtrlInsIns";
  int HistoryLength = 1;
  int DocsOnPage = 10;
  int PagesInList = 5;
  int TextStrings = 4;
  // The sort box's entries (set by the dialog at creation) and the chosen
  // one's text (empty: none).
  std::vector<std::string> SortEntries;
  std::string SortText;
  // rbAZ (stored as 1) rather than rbZA (0).
  bool SortAZ = false;
  // Names of the language files (OS bytes) and the chosen one.
  std::vector<std::string> Languages;
  std::string Language;
  // The parent folder of new zones (OS bytes).
  std::string DBPath;
  FontSpec Fonts[kOptionFontCount];

 private:
  std::unique_ptr<QXOptions> defaults_;
};
