// Desktop services of the Linux session: opening files, folders and URLs with
// xdg-open (always an argument vector, never a shell), file types from the
// shared MIME-info database, and default applications from the mimeapps.list
// files and desktop entries of the XDG base folders. Texts read from those
// files come back as the files hold them (UTF-8).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::desktop {

// True for the only URLs the desktop is asked to open: http://, https:// and
// mailto: (scheme compared without regard to case); a mailto: link only with
// the fields to, cc, bcc, subject and body after its "?".
bool IsOpenableUrl(std::string_view text);
// True when text starts with a URL scheme ("name:" of letters, digits, "+",
// "-" and "." starting with a letter, at least two characters long).
bool HasUrlScheme(std::string_view text);

// Why a desktop call opened nothing.
enum class OpenFailure {
  kNoProgram,    // the opener is not on the PATH
  kNotStarted,   // the opener is there but could not be started
  kEndedAtOnce,  // the opener (or the program it ran) ended at once with a status other than 0
  kMissing,      // the file to open is not there
};
struct OpenFailureInfo {
  std::string Program;  // what was started ("xdg-open"); empty for kMissing
  std::string Target;   // what it was to open
  OpenFailure Why = OpenFailure::kNoProgram;
  int Status = 0;  // the exit status, for kEndedAtOnce
};
using OpenFailureReport = std::function<void(const OpenFailureInfo&)>;
// Installs what hears of failed desktop calls; answers the one before. A
// failure to start is reported on the calling thread before Open answers
// false; an opener that ends with a status other than 0 within
// kEndedAtOnceSeconds of its start is reported later, on a thread of its
// own.
OpenFailureReport SetOpenFailureReport(OpenFailureReport report);
// Hands a failure to the installed report (nothing without one).
void ReportOpenFailure(const OpenFailureInfo& info);
inline constexpr int kEndedAtOnceSeconds = 3;

// Starts xdg-open on a file or folder path or an openable URL, without
// waiting for it. False when target is empty, a URL of another kind, or the
// program could not be started (reported, see SetOpenFailureReport).
bool Open(const std::string& target);
// Shows a folder in the file manager; false when it is not a folder (a
// missing one is reported).
bool Explore(const std::string& folder);

// Data folders in order of precedence: $XDG_DATA_HOME, then $XDG_DATA_DIRS
// (default /usr/local/share:/usr/share).
std::vector<std::string> DataDirs();
// Configuration folders: $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS (default /etc/xdg).
std::vector<std::string> ConfigDirs();

// A well-formed MIME type name ("text/plain"): one "/", letters, digits and
// "+-._" only. Names from outside are checked before they reach a path.
bool IsMimeTypeName(std::string_view mime);
// The MIME type of a file name by its glob patterns (globs2 of the shared
// MIME-info database), then by its extension in mime.types of the program
// folder and /etc/mime.types; empty when unknown.
std::string MimeTypeForFileName(std::string_view file_name);
// The display name (the untranslated comment) of a MIME type; empty when
// unknown.
std::string MimeTypeComment(std::string_view mime);
// The icon-theme name of a MIME type: its own icon when the database names
// one, else the type with "/" turned into "-" ("text-plain").
std::string MimeTypeIconName(std::string_view mime);
// The generic icon-theme name of a MIME type ("text-x-generic"); empty when
// the database has none.
std::string MimeTypeGenericIconName(std::string_view mime);

// The desktop-entry id of the default application of a MIME type or of a URL
// scheme ("x-scheme-handler/mailto"), from the mimeapps.list files (then
// defaults.list); only an entry that exists counts. Empty when none.
std::string DefaultApplication(std::string_view mime);
// Path of a desktop entry by its id ("org.gnome.Evince.desktop"); empty when
// not found.
std::string FindDesktopEntry(std::string_view id);
// The value of key in the [Desktop Entry] group of a desktop file (escapes
// \s \n \t \r \\ undone); empty when missing.
std::string DesktopEntryValue(const std::string& path, std::string_view key);
// The Exec line of the default application of a MIME type; empty when none.
std::string DefaultApplicationExec(std::string_view mime);
// Whether the default application of a MIME type needs a terminal.
bool DefaultApplicationTerminal(std::string_view mime);

// The user's terminal for programs that need one: x-terminal-emulator on the
// PATH (the system's choice of the user's terminal); empty when there is
// none.
std::string TerminalProgram();
// argv run inside that terminal (terminal, "-e", argv...); empty when there
// is no terminal, argv is empty, or an argument holds a blank, a quote or
// another character a terminal that splits "-e"'s text as shell words would
// act on.
std::vector<std::string> InTerminal(const std::vector<std::string>& argv);

// What field codes of an Exec value stand for.
struct ExecFields {
  std::string File;   // %f %F %u %U: the one file, always one argument
  std::string Icon;   // %i: "--icon" and this, when not empty
  std::string Name;   // %c: the entry's name
  std::string Entry;  // %k: the entry file's path
};
// Splits a desktop entry's Exec value (its string escapes already undone, as
// DesktopEntryValue gives it) into an argument vector: arguments are
// separated by blanks; inside double quotes a backslash takes the next
// character as it stands; "%%" is one "%"; field codes as in ExecFields
// (%i only as an argument of its own), every other field code left out.
// Nothing is expanded otherwise (no shell, no variables). An empty vector for
// an unbalanced quote or a value without any argument.
std::vector<std::string> SplitExec(std::string_view exec, const ExecFields& fields = {});

// A desktop entry that can open a MIME type.
struct Application {
  std::string Id;         // "org.gnome.gedit.desktop"
  std::string Path;       // the entry file
  std::string Name;       // its Name (UTF-8)
  std::string Exec;       // its Exec value
  bool Terminal = false;  // Terminal=true: a program that needs a terminal
};
// The applications for a MIME type: the default ones first, then those the
// mimeapps.list files add and the mimeinfo.cache files list, each once;
// entries the lists remove, hidden entries and entries without Exec are left
// out. Empty for a name that is not a MIME type.
std::vector<Application> ApplicationsForMimeType(std::string_view mime);

}  // namespace plat::desktop
