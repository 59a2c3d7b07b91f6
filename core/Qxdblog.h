// QXDBLog: a zone's "database.log" (runs started and ended, the zone's
// statistics). A log begun before its zone exists writes to a private
// temporary file and is copied into the zone folder once the zone is there.
#pragma once

#include <string>

#include "core/Qxdatabase.h"
#include "core/Qxlog.h"

class QXKernel;

class QXDBLog : public QXLog {
 public:
  QXDBLog(QXKernel* kernel, const std::string& zone_name);
  ~QXDBLog() override;

  void Started(const std::string& text);
  void Ended(const std::string& text);
  void WriteInfo();
  void WriteStat(const QXDbStat& stat);

  QXKernel* Kernel = nullptr;
  QXDataBase* Zone = nullptr;
  bool InTemp = false;
};
