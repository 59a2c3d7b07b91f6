#include "search/Qxcommands.h"

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "core/Qxreg.h"

namespace {

// Which of the three values fill the places, in order.
enum Fill { kNone, kA1, kA1A2, kA1A2A3 };

struct Kind {
  int kind;
  const char* text;
  Fill fill;
  bool status;
};

// The spacing of each text is kept as it stands (two blanks before WHERE in
// kind 9, three after IDD in kinds 14 and 141).
const Kind kKinds[] = {
    {kKindListPlaces, "SELECT Desc,Type,Data1,Data2 FROM ? WHERE Type=? AND Name=?", kA1A2A3, false},
    {kKindGetDocument, "SELECT RData FROM ?.tbDoc WHERE Desc=\"?\"", kA1A2, false},
    {kKindGetPart, "SELECT RData FROM ?.tbDoc WHERE Desc=\"?\" AND Shown=\"?\"", kA1A2A3, false},
    {kKindListDescs, "SELECT Name,Desc,Type,Data1,Data2 FROM ?.tbDescs WHERE Type=? AND Name=?", kA1A2A3, false},
    {kKindSourceInfo, "SELECT Info FROM ?", kA1, false},
    {kKindCreateBase, "CREATE BASE ? ON ? WHERE TITLE=? AND SERVER=? AND SA=?", kA1A2A3, true},
    {kKindDropBase, "DROP BASE ?", kA1, true},
    {kKindFindWord, "SELECT IDD FROM Server WHERE RData=?", kA1, false},
    {kKindCheckWordIndex, "SELECT IDD FROM Server WHERE Check=1", kNone, false},
    {kKindDocumentChain, "SELECT RData FROM Storage.tbStorage  WHERE IDD=? AND Name=DD", kA1, false},
    {kKindDocumentRecord, "SELECT RData FROM Storage.tbStorage WHERE IDD=?", kA1, false},
    {kKindDocumentField, "SELECT RData FROM Storage.tbStorage WHERE IDD=? AND Name=?", kA1A2, false},
    {kKindStoreCount, "SELECT Count FROM Storage.tbStorage", kNone, false},
    {kKindActiveIds, "SELECT IDD   FROM Storage.tbStorage WHERE Flags=DF_ACTIVE", kNone, false},
    {kKindFieldValues, "SELECT IDD,RData FROM Storage.tbStorage WHERE Name=?", kA1, false},
    {kKindDeleteDocument, "DELETE * FROM Storage.tbStorage WHERE IDD=?", kA1, true},
    {kKindIsActive, "SELECT IDD   FROM Storage.tbStorage WHERE IDD=? AND Flags=DF_ACTIVE", kA1, false},
    {kKindJournalBegin, "UPDATE ?.tbJournal SET Journal WHERE Action=BEGIN AND Tx=?", kA1A2, true},
    {kKindJournalPrepare, "UPDATE ?.tbJournal SET Journal WHERE Action=PREPARE AND Tx=?", kA1A2, true},
    {kKindJournalFinish, "UPDATE ?.tbJournal SET Journal WHERE Action=FINISH AND Tx=?", kA1A2, true},
    {kKindJournalRollback, "UPDATE ?.tbJournal SET Journal WHERE Action=ROLLBACK AND Tx=?", kA1A2, true},
    {kKindJournalAbandon, "UPDATE ?.tbJournal SET Journal WHERE Action=ABANDON AND Tx=?", kA1A2, true},
    {kKindWriterHeld, "UPDATE ?.tbJournal SET Journal WHERE Action=WRITER", kA1, true},
    {kKindWriterReleased, "UPDATE ?.tbJournal SET Journal WHERE Action=RELEASE", kA1, true},
};

}  // namespace

std::string DefaultZoneSubjectArea() {
  const std::string sa = RegReadString(kHKLM, AppRegistryPath(), "CurrentSA");
  return sa.empty() ? std::string(kDefaultSubjectArea) : sa;
}

bool BuildKernelCommand(int kind, const std::string& a1, const std::string& a2, const std::string& a3,
                        QXCommandText& out) {
  out = QXCommandText();
  if (kind == kKindExtraInfo) {
    // Each field name of the list is a value of its own, so the fields
    // reach the source one by one as they would from the text.
    std::string list = a1, fields;
    while (!list.empty()) {
      const std::string field = TrimText(CutToken(list, ","));
      fields += fields.empty() ? "?" : ",?";
      out.Values.push_back(field);
    }
    if (out.Values.empty()) return false;
    out.Text = "SELECT " + fields + " FROM ?.tbDDExtraInfo WHERE Desc=?";
    out.Values.push_back(a2);
    out.Values.push_back(a3);
    return true;
  }
  for (const Kind& k : kKinds) {
    if (k.kind != kind) continue;
    out.Text = k.text;
    out.AnswersStatus = k.status;
    if (k.fill >= kA1) out.Values.push_back(a1);
    if (k.fill >= kA1A2) out.Values.push_back(a2);
    if (k.fill >= kA1A2A3) out.Values.push_back(a3);
    if (kind == kKindCreateBase) {
      // The kind takes three values; a zone made through it gets the word
      // index server and the installation's subject area.
      out.Values.push_back(std::string(kWordIndexServer));
      out.Values.push_back(DefaultZoneSubjectArea());
    }
    return true;
  }
  return false;
}
