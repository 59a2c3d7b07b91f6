/*
 * Keeps a zone's "database.log" and writes run markers and a statistics block into it. The
 * constructor picks the zone folder's log when the kernel already knows the zone; otherwise it
 * creates a private temporary file. On destruction, a temporary log is copied into the zone's
 * "database.log" when the zone has appeared by then, and the temporary file is removed.
 */
#include "core/Qxdblog.h"

#include <cstdio>

#include "core/Qxfiles.h"
#include "core/Qxkernel.h"
#include "platform/fileio.h"
#include "platform/path.h"

// The base starts with no file name; Title keeps the zone name so that the zone can be looked up
// again later.
QXDBLog::QXDBLog(QXKernel* kernel, const std::string& zone_name) : QXLog(std::string(), 0), Kernel(kernel) {
  Title = zone_name;
  Zone = kernel ? kernel->FindDataBase(zone_name) : nullptr;
  if (Zone) {
    Name = plat::path::Join(Zone->Folder, "database.log");
  } else if (!zone_name.empty()) {
    // A private file of its own until the zone exists.
    Name = plat::fileio::CreateTempFile("database-", ".log");
    // InTemp is set only when a temporary file was actually created.
    InTemp = !Name.empty();
  }
}

QXDBLog::~QXDBLog() {
  if (!InTemp || !Kernel) return;
  QXDataBase* zone = Kernel->FindDataBase(Title);
  if (zone) {
    std::string data;
    // The copy is made only when the temporary file reads back; it is written atomically with mode
    // 0600, and the temporary file is removed either way.
    if (plat::fileio::ReadFile(Name, data) == plat::fileio::IoStatus::Ok)
      plat::fileio::WriteFileAtomic(plat::path::Join(zone->Folder, "database.log"), data, 0600);
  }
  std::remove(Name.c_str());
}

void QXDBLog::Started(const std::string& text) { Write("\n>>> " + text + " Started at " + LogDateTimeText()); }

void QXDBLog::Ended(const std::string& text) { Write("<<< " + text + " Ended at " + LogDateTimeText()); }

void QXDBLog::WriteInfo() {
  QXDataBase* zone = Kernel ? Kernel->FindDataBase(Title) : nullptr;
  // When the zone is not found, a default-constructed statistics record is written.
  WriteStat(zone ? zone->Stat : QXDbStat());
}

void QXDBLog::WriteStat(const QXDbStat& stat) {
  // When there is no file name (no zone and no temporary file), nothing is written.
  if (Name.empty()) return;
  const std::string rule(61, '=');
  Write("\n");
  Write(rule);
  Write("DataBase information");
  Write(LogDateTimeText());
  Write(rule);
  Write("Search Zone            : " + Title);
  // The detail lines appear only when the zone exists now; otherwise the block holds only the
  // heading and the zone name.
  if (Kernel && Kernel->FindDataBase(Title)) {
    QX_FILEDATETIME last;
    MakeFileDateTime(last, stat.TimeLastUpdate);
    Write("Path                   : " + stat.Path);
    Write("IndexSize              : " + SizeToMbText(static_cast<uint64_t>(stat.IndexSize)));
    Write("Documents Count        : " + std::to_string(stat.DocsCount));
    Write("Documents Size         : " + SizeToMbText(static_cast<uint64_t>(stat.DocsSize)));
    Write("Changed Documents Count: " + std::to_string(stat.ChangedDocsCount));
    Write("Changed Documents Size : " + SizeToMbText(static_cast<uint64_t>(stat.ChangedDocsSize)));
    Write("Last Update            : " + last.Date + " " + last.Time);
    Write("Schedule               : " + stat.TimeShedule);
  }
  Write(rule);
}
