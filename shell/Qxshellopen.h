// Opening things with the desktop from the windows: the program's help
// document and the web addresses of the language files. Everything goes
// through one replaceable opener (plat::desktop::Open: xdg-open with an
// argument vector), which tests swap for a recorder.
#pragma once

#include <functional>
#include <string>

#include "platform/desktop.h"

// The opener; null restores plat::desktop::Open. Answers the previous one.
using QXShellOpener = std::function<bool(const std::string& target)>;
QXShellOpener SetShellOpener(QXShellOpener opener);
// Hands target (a path as the OS names it, or a URL) to the opener.
bool ShellOpen(const std::string& target);

// The help document: AppPath/Help/index.html.
std::string HelpFilePath();
// Opens the help document. The context number names a topic of the windows
// (the main window's is 4000); the document is opened at its top, since the
// desktop takes no position inside a file. False when the document is
// missing or could not be opened.
bool ShowHelp(int context);

// Opens text only when it is an http or https address (blanks at either end
// ignored); a path, a mail address or any other scheme opens nothing.
bool OpenWebAddress(const std::string& text);

// The message of a desktop call that opened nothing (Windows-1251): what
// was to be opened, and what was tried and how it failed.
std::string OpenFailureText(const plat::desktop::OpenFailureInfo& info);
// From now on (on = true; false: no more), every desktop call that opens
// nothing is logged and shown in a warning box over the active window, on
// the GUI thread, whichever thread heard of it.
void ShowOpenFailures(bool on);
