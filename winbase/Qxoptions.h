// QXOptions: the user's settings of the program (one flag word of switches,
// the browser's counts and sort settings, the history length, the hot key,
// the language, the idle interval, the default schedule, the hit markup, the
// data server and subject area of new zones) and the fonts of the browser's
// text items. Read from the registry once, copied from the installation
// defaults on a first run, written back when changed. No Qt here: a font is
// a plain FontSpec that the windows turn into their own font.
#pragma once

#include <cstdint>
#include <string>

#include "core/Qxapp.h"
#include "core/Qxreg.h"

// A font as the registry stores it.
struct FontSpec {
  enum Style : int { kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8 };
  std::string Name;     // Windows-1251
  int Charset = 1;      // DEFAULT_CHARSET
  int Size = 10;        // points
  uint32_t Color = 0;   // 0x00BBGGRR
  int Style = 0;        // kBold | kItalic | kUnderline | kStrikeOut
};

class QXOptions {
 public:
  // Bits of Options.
  static constexpr uint32_t kOpenZoneManager = 0x1;
  static constexpr uint32_t kRunAtStartup = 0x2;
  static constexpr uint32_t kStayOnTop = 0x4;
  static constexpr uint32_t kStartMinimized = 0x8;
  static constexpr uint32_t kMinimizeToTray = 0x10;
  static constexpr uint32_t kBrowserToolBar = 0x100;
  static constexpr uint32_t kBrowserSearchBar = 0x200;
  static constexpr uint32_t kBrowserStatusBar = 0x400;
  static constexpr uint32_t kAutoExpand = kOptionAutoExpand;
  static constexpr uint32_t kDefaultOr = kOptionDefaultOr;
  static constexpr uint32_t kBalanceWorkload = 0x10000;
  static constexpr uint32_t kSimpleWizard = 0x20000;
  static constexpr uint32_t kUpdateWhenIdle = 0x40000;
  static constexpr uint32_t kDesktopSearchZone = 0x80000;

  // Defaults, then the user's settings; on a first run the installation
  // defaults (or the built-in ones) are copied into the user's root.
  QXOptions();
  // A set of values that is not the program's (the options dialog's copy of
  // the installation defaults): the built-in defaults, nothing read; it never
  // saves, and LoadOptions leaves the global AppDBPath alone.
  struct Detached {};
  explicit QXOptions(Detached) : detached_(true) {}
  // Saves what changed.
  ~QXOptions();
  QXOptions(const QXOptions&) = delete;
  QXOptions& operator=(const QXOptions&) = delete;

  // Reads every value from root: 0, or -1 when root has no common key (then
  // nothing changes).
  int LoadOptions(RegRoot root);
  // Writes the values to AppRootKey when Saved is false (never for a
  // detached set).
  void SaveOptions();
  // Every value SaveOptions writes, taken from other; clears Saved.
  void AssignStored(const QXOptions& other);

  bool IsSet(uint32_t mask) const { return (Options & mask) == mask; }
  // Sets or clears mask, clears Saved; answers IsSet(mask).
  bool SetFlag(uint32_t mask, bool on);

  bool IsOpenZoneManager() const { return IsSet(kOpenZoneManager); }
  void SetOpenZoneManager(bool on) { SetFlag(kOpenZoneManager, on); }
  bool IsRunAtStartup() const { return IsSet(kRunAtStartup); }
  // Writes or removes the autostart entry; the bit (and Saved) changes only
  // when that worked. Answers the bit.
  bool SetRunAtStartup(bool on);
  bool IsStayOnTop() const { return IsSet(kStayOnTop); }
  void SetStayOnTop(bool on) { SetFlag(kStayOnTop, on); }
  bool IsStartMinimized() const { return IsSet(kStartMinimized); }
  void SetStartMinimized(bool on) { SetFlag(kStartMinimized, on); }
  bool IsMinimizeToTray() const { return IsSet(kMinimizeToTray); }
  void SetMinimizeToTray(bool on) { SetFlag(kMinimizeToTray, on); }
  bool IsAutoExpand() const { return IsSet(kAutoExpand); }
  // Only the bit: its one caller saves right after.
  void SetAutoExpand(bool on) { Options = on ? (Options | kAutoExpand) : (Options & ~kAutoExpand); }
  bool IsDefaultOr() const { return IsSet(kDefaultOr); }
  void SetDefaultOr(bool on) { SetFlag(kDefaultOr, on); }
  bool IsBalanceWorkload() const { return IsSet(kBalanceWorkload); }
  void SetBalanceWorkload(bool on) { SetFlag(kBalanceWorkload, on); }
  bool IsSimpleWizard() const { return IsSet(kSimpleWizard); }
  void SetSimpleWizard(bool on) { SetFlag(kSimpleWizard, on); }
  bool IsUpdateWhenIdle() const { return IsSet(kUpdateWhenIdle); }
  void SetUpdateWhenIdle(bool on) { SetFlag(kUpdateWhenIdle, on); }
  bool IsDesktopSearchZone() const { return IsSet(kDesktopSearchZone); }

  // A font item: prefix + "Name", "Charset", "Size", "Color", "Style" under
  // key. Reading takes the user's root, else the machine root; without a
  // name anywhere the font stays as it is.
  static void ReadFont(FontSpec& font, const std::string& key, const std::string& prefix);
  static void WriteFont(const FontSpec& font, const std::string& key, const std::string& prefix);

  // Registry keys.
  static std::string BaseKey();
  static std::string CommonKey();
  static std::string BrowserKey();

  bool FirstRun = false;
  bool NoSettings = false;
  bool Saved = true;
  uint32_t Options = 0;
  int DocsOnPage = 10;
  int PagesInList = 5;
  int TextStrings = 4;
  int MaxDocsShow = 0;
  int HistoryLength = 0;
  std::string CurrentDataServer;
  std::string CurrentSA;
  std::string DefaultSortRec;
  int DefaultSortOrder = 0;
  std::string DefaultShedule = "Never";
  std::string DefaultLanguage = "English";
  std::string SelStart = "<font color='red'>";
  std::string SelStop = "</font>";
  std::string FastSearchHotKey = "CtrlInsIns";
  std::string IdleInterval = "60";

 private:
  bool detached_ = false;
};

// The autostart entry that starts the program with the session: its path
// ($XDG_CONFIG_HOME/autostart/fernwhistle.desktop) and its text for a
// program file and a name (UTF-8 in the file; name is Windows-1251).
std::string AutostartEntryPath();
std::string AutostartEntryText(const std::string& program, const std::string& name);
// The program as one quoted argument of a desktop entry's Exec key.
std::string DesktopExecArgument(const std::string& program);

// The sort in force for the stored choice and direction (the options'
// DefaultSortRec and DefaultSortOrder): as stored once the user has chosen
// one; while none is stored (an empty choice: fresh settings), relevance
// from A to Z, best first.
struct BrowserSortChoice {
  std::string Choice;
  bool OrderAZ = true;
};
BrowserSortChoice EffectiveSortChoice(const std::string& choice, bool order_az);
