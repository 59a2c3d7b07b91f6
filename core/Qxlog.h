// QXLog: a plain text log written one line at a time. Each line opens the
// file, appends and closes it again, so a log survives a crash up to its last
// line and the user may read or delete it at any time.
#pragma once

#include <string>

#include "core/Qxobject.h"

// The current local date and time as logs write it ("2004.03.07 9:05:03").
std::string LogDateTimeText();

class QXLog : public QXObject {
 public:
  // Name is the log file's path (empty: nothing is logged); Flags the mode.
  QXLog(const std::string& path, int mode);

  // Mode whose lines start with the date and time and two blanks.
  static constexpr int kTimeStamped = 1;

  // Deletes the log file.
  void Clear();
  // Appends text and a line break; a file that cannot be opened loses the
  // line silently.
  void Write(const std::string& text);
};
