/*
 * A windowless model of the options dialog. The constructor and LoadFonts set the five font
 * samples, and Fill copies the store (or a loaded defaults copy) into public fields, clamped to
 * the spin ranges. The dialog edits those fields, then Apply writes them back into the store and
 * the registry and returns the message boxes to show. SortEntries must be set before Fill, because
 * Fill keeps a stored sort text only when it names one of them. defaults_ lives from LoadDefaults
 * until Apply or DropDefaults.
 */
#include "shell/Qxoptionsedit.h"

#include <algorithm>

#include "core/Qxapp.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "winbase/Qxlanguage.h"

namespace {

// The ranges of the dialog's spin edits.
constexpr int kHistoryMin = 1, kHistoryMax = 100;
constexpr int kDocsMin = 1, kDocsMax = 100;
constexpr int kPagesMin = 2, kPagesMax = 20;
constexpr int kLinesMin = 2, kLinesMax = 10;

// The sample text is looked at up to this length.
constexpr size_t kSampleLimit = 10000;

// Picks the registry key the item's five values live under: the common key for the query box font,
// the browser key for the rest.
std::string FontKey(const QXOptionFontItem& item) {
  return item.Common ? QXOptions::CommonKey() : QXOptions::BrowserKey();
}

}  // namespace

int OptionFontIndex(std::string_view prefix) {
  for (int i = 0; i < kOptionFontCount; ++i)
    if (prefix == kOptionFontItems[i].Prefix) return i;
  return -1;
}

// Colours are held with blue in the high byte, which is why 0xFF0000 is the blue header and
// 0x0000FF the red hits. Items 0 and 3 keep plain Arial 9.
FontSpec DesignItemFont(int item) {
  FontSpec f;
  f.Name = "Arial";
  f.Size = 9;
  switch (item) {
    case 1:  // the header line: blue
      f.Size = 10;
      f.Color = 0xFF0000;
      f.Style = FontSpec::kBold | FontSpec::kUnderline;
      break;
    case 2:
      f.Size = 8;
      break;
    case 4:  // the hits: red
      f.Color = 0x0000FF;
      f.Style = FontSpec::kBold;
      break;
    default:
      break;
  }
  return f;
}

int QXOptionsEdit::HotKeyIndex(std::string_view value) {
  if (value == kHotKeys[0]) return 0;
  if (value == kHotKeys[2]) return 2;
  return 1;
}

std::string QXOptionsEdit::HotKeyValue(int index) {
  if (index == 0) return kHotKeys[0];
  if (index == 1) return kHotKeys[1];
  return kHotKeys[2];
}

// The browser's sort box lists the same entries.
std::vector<std::string> QXOptionsEdit::SortItems(const QXSubjectArea* area, const QXTextLookup& lookup) {
  // The two fixed entries always come first, so a caller without an area still gets a usable box.
  std::vector<std::string> items = {lookup("SORT_None"), lookup("SORT_Relevancy")};
  if (!area) return items;
  std::string list = area->ExtraValue("SortRecs");
  while (!list.empty()) {
    const std::string name = CutToken(list, ",");
    // CutToken takes the next comma-separated name off list. An empty name, for example from
    // "Date,,Size", ends the list, so later names are never shown.
    if (name.empty()) break;
    const QXRecString* field = area->Recs.Find(name);
    items.push_back(field && !field->Title.empty() ? field->Title : name);
  }
  return items;
}

int QXOptionsEdit::HighlightLength(std::string_view text) {
  // Only the first kSampleLimit characters are searched. For example, a 30-character text with a
  // blank at index 22 gives 23, a text of 19 characters or fewer gives its own length, and a long
  // text with no blank from index 19 on gives 19.
  text = text.substr(0, std::min(text.size(), kSampleLimit));
  const size_t blank = text.size() > 19 ? text.find(' ', 19) : std::string_view::npos;
  if (blank == std::string_view::npos) return static_cast<int>(std::min<size_t>(19, text.size()));
  return static_cast<int>(blank + 1);
}

int QXOptionsEdit::ClampFontSize(int size) { return std::clamp(size, kMinFontSize, kMaxFontSize); }

QXOptionsEdit::QXOptionsEdit() {
  for (int i = 0; i < kOptionFontCount; ++i) Fonts[i] = DesignItemFont(i);
}

QXOptionsEdit::~QXOptionsEdit() = default;

void QXOptionsEdit::Fill(const QXOptions& store) {
  // While LoadDefaults has loaded a copy, every value comes from it, so the dialog shows the
  // installation values until OK or Cancel.
  const QXOptions& o = defaults_ ? *defaults_ : store;
  // The order the browser shows (fresh settings: relevance, best first), so
  // OK keeps it.
  const BrowserSortChoice sort = EffectiveSortChoice(o.DefaultSortRec, o.DefaultSortOrder != 0);
  SortAZ = sort.OrderAZ;
  // A stored sort text that is not among SortEntries becomes empty, meaning "none", so OK never
  // writes back a name the box cannot show.
  SortText = std::find(SortEntries.begin(), SortEntries.end(), sort.Choice) != SortEntries.end() ? sort.Choice
                                                                                               : std::string();
  // Out-of-range stored counts are pulled into the spin ranges. For example, a HistoryLength of 0
  // becomes 1 and a PagesInList of 50 becomes 20.
  HistoryLength = std::clamp(o.HistoryLength, kHistoryMin, kHistoryMax);
  DocsOnPage = std::clamp(o.DocsOnPage, kDocsMin, kDocsMax);
  PagesInList = std::clamp(o.PagesInList, kPagesMin, kPagesMax);
  TextStrings = std::clamp(o.TextStrings, kLinesMin, kLinesMax);
  DBPath = AppDBPath;
  Languages = ListLanguages();
  Language = Languages.empty() ? std::string() : Languages.front();
  // Names are matched ignoring case, but Language takes the file's own spelling. The loop does not
  // stop, so the last match wins, and with no match the first language stays selected.
  for (const std::string& name : Languages)
    if (plat::EqualNoCase(name, o.DefaultLanguage)) Language = name;
  OpenManager = o.IsOpenZoneManager();
  RunAtStartup = o.IsRunAtStartup();
  AlwaysOnTop = o.IsStayOnTop();
  StartMinimized = o.IsStartMinimized();
  MinimizeToTray = o.IsMinimizeToTray();
  BalanceWorkload = o.IsBalanceWorkload();
  UpdateWhenIdle = o.IsUpdateWhenIdle();
  QueryAutoExpand = o.IsAutoExpand();
  QueryDefaultOperOR = o.IsDefaultOr();
  PendingHotKey = o.FastSearchHotKey;
}

bool QXOptionsEdit::LoadDefaults() {
  auto copy = std::make_unique<QXOptions>(QXOptions::Detached{});
  // The copy is built detached and loaded from the machine root. On failure it is thrown away and
  // any earlier defaults_ stays as it was.
  if (copy->LoadOptions(kHKLM) != 0) return false;
  defaults_ = std::move(copy);
  return true;
}

void QXOptionsEdit::LoadFonts() {
  for (int i = 0; i < kOptionFontCount; ++i) {
    // An item stored nowhere goes back to its design font, so a changed
    // sample never outlives a Cancel.
    Fonts[i] = DesignItemFont(i);
    QXOptions::ReadFont(Fonts[i], FontKey(kOptionFontItems[i]), kOptionFontItems[i].Prefix);
  }
}

void QXOptionsEdit::SaveFonts() const {
  for (int i = 0; i < kOptionFontCount; ++i)
    QXOptions::WriteFont(Fonts[i], FontKey(kOptionFontItems[i]), kOptionFontItems[i].Prefix);
}

std::vector<QXOptionsEdit::Notice> QXOptionsEdit::Apply(QXOptions& store, const QXTextLookup& lookup) {
  std::vector<Notice> notices;
  if (defaults_) {
    // Every value of the copy; the autostart entry follows its bit.
    const bool run = defaults_->IsRunAtStartup();
    // The store's own kRunAtStartup bit is kept across AssignStored, so SetRunAtStartup starts
    // from the store's current state and then sets the copy's value.
    const uint32_t entry = store.Options & QXOptions::kRunAtStartup;
    store.AssignStored(*defaults_);
    store.Options = (store.Options & ~QXOptions::kRunAtStartup) | entry;
    store.SetRunAtStartup(run);
    defaults_.reset();
  }
  // If any one of the five general switches differs, all five are written, not just the changed
  // one.
  if (RunAtStartup != store.IsRunAtStartup() || MinimizeToTray != store.IsMinimizeToTray() ||
      AlwaysOnTop != store.IsStayOnTop() || OpenManager != store.IsOpenZoneManager() ||
      StartMinimized != store.IsStartMinimized()) {
    store.SetRunAtStartup(RunAtStartup);
    store.SetMinimizeToTray(MinimizeToTray);
    store.SetStayOnTop(AlwaysOnTop);
    store.SetStartMinimized(StartMinimized);
    store.SetOpenZoneManager(OpenManager);
  }
  if (BalanceWorkload != store.IsBalanceWorkload()) store.SetBalanceWorkload(BalanceWorkload);
  if (UpdateWhenIdle != store.IsUpdateWhenIdle()) store.SetUpdateWhenIdle(UpdateWhenIdle);
  store.SetAutoExpand(QueryAutoExpand);
  store.SetDefaultOr(QueryDefaultOperOR);
  // The new folder is only stored (in AppDBPath and the registry) if it is an absolute path and
  // MakeDirs reports Ok. Otherwise the user gets a warning with the path converted to
  // Windows-1251, and DBPath is reset so later calls see no change.
  if (DBPath != AppDBPath) {
    // A folder that is not there would be replaced by a new one at the next
    // start: it is made now, or the old one stays.
    if (plat::path::IsAbsolute(DBPath) && plat::fileio::MakeDirs(DBPath) == plat::fileio::IoStatus::Ok) {
      AppDBPath = DBPath;
      RegWriteString(AppRootKey, QXOptions::BaseKey(), "DBPath", DBPath);
      notices.push_back({false, lookup("MSG_OPTIONS_TAKE_EFFECT")});
    } else {
      notices.push_back({true, lookup("MSG_CANT_CREATE_DB") + plat::Utf8ToCp1251(DBPath)});
      DBPath = AppDBPath;
    }
  }
  // This must run before DefaultLanguage is overwritten below, or the comparison would always find
  // the languages equal.
  if (!plat::EqualNoCase(Language, store.DefaultLanguage))
    notices.push_back({false, lookup("MSG_LNG_OPTIONS_TAKE_EFFECT")});
  // The dialog's values into the store.
  SaveFonts();
  store.DocsOnPage = DocsOnPage;
  store.PagesInList = PagesInList;
  store.TextStrings = TextStrings;
  store.HistoryLength = HistoryLength;
  store.DefaultSortOrder = SortAZ ? 1 : 0;
  store.DefaultSortRec = SortText;
  store.DefaultLanguage = Language;
  store.FastSearchHotKey = PendingHotKey;
  // Saved is cleared right before SaveOptions, so the store is always marked unsaved when it is
  // written here.
  store.Saved = false;
  store.SaveOptions();
  return notices;
}
