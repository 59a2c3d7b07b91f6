// File, folder and desktop helpers that the engine, the data-source
// configuration and the windows share: walking, measuring and deleting folder
// trees, listing a folder, free names, file masks, the private temporary
// folder, special folders and the desktop's default programs, URLs. Paths
// are the OS's bytes; texts meant to be shown are Windows-1251.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Qxtext.h"

// Deletes the log <AppName>.log in the user's state folder.
void DeleteAppLog();
// The text in double quotes when it holds a blank, else unchanged.
std::string QuoteIfSpaced(std::string_view text);
// The integer value of text; -1 when it is not a 32-bit integer.
int TextToIntOrMinusOne(std::string_view text);
// The private temporary folder of this user, with a trailing separator;
// empty when it cannot be made.
std::string GetTempFolder();

// ProcessFiles flags.
inline constexpr int kPfRecurse = 1;  // also walk sub-folders
inline constexpr int kPfSize = 2;     // answer the summed size of the files
inline constexpr int kPfDelete = 4;   // delete the files (and, with kPfRecurse, the emptied sub-folders)

// Walks the entries of folder whose names match mask ("*" and "?", without
// regard to case; "*.*" and "*" match every name). Names that begin with "."
// are left alone. Only regular files count; a symbolic link is never followed
// (with kPfDelete the link itself is removed, never its target), and FIFOs,
// sockets and devices are skipped (removed as entries with kPfDelete).
// Sub-folders are entered only when their own name matches. Answers the
// summed size with kPfSize, else 1; -1 as soon as a delete fails (the rest
// stays). folder itself is never removed; with kPfDelete it must be a real
// folder, not a link, and an empty folder path deletes nothing and answers -1.
int64_t ProcessFiles(const std::string& folder, std::string_view mask, int flags);

// Appends (sorted for display) the names of folder's sub-folders when kind is
// "DIRECTORY", else of its regular files whose upper-case extension with its
// dot, followed by "|", is one item of kind (".LNG|" or ".QXF|.TXT|"), each
// without its extension. Names that begin with "." are not listed; symbolic
// links to folders are not listed as sub-folders. Names are the OS's bytes.
void ListFolder(const std::string& folder, std::string_view kind, QXStrings& list);

// name when the list does not hold it, else the first of name + " 1",
// name + " 2", ... that it does not hold (compared without regard to case).
std::string MakeUniqueName(const QXStrings& list, std::string_view name);

// What FitPathToControl needs of a label that sizes itself to its text
// (the window's adapter of its label).
class QXPathLabel {
 public:
  virtual ~QXPathLabel() = default;
  // While on, the label takes the size of its text (at once when switched on).
  virtual void SetAutoSize(bool on) = 0;
  virtual void SetWidth(int width) = 0;
  virtual void SetHeight(int height) = 0;
  virtual void SetText(const std::string& text) = 0;  // Windows-1251
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Height of the letter "A" in the label's font.
  virtual int LetterHeight() const = 0;
  virtual int TextWidth(const std::string& text) const = 0;
  virtual void Repaint() = 0;
};
// Shows a path in the label, dropping leading folders after the second
// separator (shown as "..") until it fits maxWidth x maxHeight; a name that
// still does not fit gets a blank where the label may break the line.
void FitPathToControl(const std::string& path, QXPathLabel& control, int maxWidth, int maxHeight);

// Every %NAME% replaced by the environment variable's value (empty when
// unset or 300 characters or longer); a lone "%" is dropped.
std::string ExpandEnvVars(std::string_view text);

// The folder of the plug-ins' description, icon and help files: the plug-in
// folder.
std::string GetSharedFolder();

// 1 when name matches the file mask, else 0; without regard to case.
// "*" matches any run of characters, "?" one character (or none at the end
// of the name); characters of the name left after the whole mask are accepted
// when they hold no "." ("*.T?" matches X.TXT). A mask without "*" and "?"
// matches only the equal name. An empty name never matches; an empty mask
// matches every name.
int MatchMask(std::string_view name, std::string_view mask);

// bytes in megabytes, "%.1f" from 1 on and "%.3f" below, + " Mb" (logs and
// fwtool; the windows name the unit in their language, SizeText).
std::string SizeToMbText(uint64_t bytes);
// The number alone.
std::string SizeToMbNumber(uint64_t bytes);

// The program part of a command line: the text between a leading double quote
// and the next one (empty without one), else the text before the first blank.
std::string ExtractCommandFile(std::string_view command_line);
// The program of the desktop's default application for files with an
// extension such as ".txt"; empty when there is none.
std::string GetOpenCommand(std::string_view extension);
// The programs of the default mail client and web browser.
std::string GetMailClient();
std::string GetWebBrowser();

// Special folders by their names ("CSIDL_PERSONAL" ...): the numbers of the
// names, -1 for any other name.
int CsidlFromName(std::string_view name);
// The XDG user folder that stands for a special-folder number (documents,
// desktop, music, templates); empty for the folders a Linux desktop does not
// have (favorites, history, internet cache, recent files) and for any other
// number.
std::string GetSpecialFolderPath(int csidl);
std::string GetSpecialFolder(std::string_view name);

// The library of a registered plug-in class by its ProgID; empty when it is
// not registered.
std::string GetInprocServerFile(std::string_view progid);
// Clears list and fills it with the names of the registered data sources.
void ListRegisteredDataSources(QXStrings& list);

// The target of a shortcut: of a symbolic link the full path it points to, of
// a desktop link file (Type=Link) its URL, a file:// URL as a path; empty
// otherwise.
std::string ResolveShortcut(const std::string& path);

// True when text begins (case-sensitively) with one of "http://", "https://",
// "ftp://", "file://", "gopher://", "mailto:", "news:", "nntp://", "wais://",
// "prospero://".
bool IsUrl(std::string_view text);
