/*
 * Implements the shared part of the data-source frame and its two concrete sources. Connect
 * compares the host's name=value text with a requirement. Execute answers CMD_INFO by building the
 * field lists itself and then letting the info handler add to them. For CMD_SELECT it copies the
 * Where conditions into the Request fields, allocates set->RData and calls the select handler
 * through CallSelect, which turns exceptions into QR_EXECUTE_FAILED. A failed select frees RData,
 * and Done, which GetFlags reads, marks an answer as complete. The descriptor source exposes the
 * set in CurrentSet only while a handler runs, so AddRowField works only from a select or fetch
 * handler.
 */
#include "DataSources/framework/QXCustomDataSource.h"

#include <cstdio>
#include <exception>
#include <string_view>

namespace {

// The value of name in a text of name=value lines; empty when absent.
std::string LineValue(std::string_view text, std::string_view name) {
  // Lines split at '\n' with a trailing '\r' dropped; the first line whose text before its first
  // '=' equals name wins, and "Name=a=b" gives "a=b". Lines without '=' are skipped.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos && line.substr(0, eq) == name) return std::string(line.substr(eq + 1));
  }
  return std::string();
}

std::string ConditionValue(const QXDataSet* set, const char* name) {
  // A set with no Where block has no conditions, so every condition reads as empty.
  if (!set->Where) return std::string();
  const QXRecString* f = set->Where->Find(name);
  return f ? f->Value : std::string();
}

bool Requested(const QXDataSet* set, const std::string& name) {
  // A column counts as requested only when Params exists and lists "*" or that exact name.
  return set->Params && (set->Params->Find("*") || set->Params->Find(name));
}

void ReportFailure(const char* what) { std::fprintf(stderr, "data source handler failed: %s\n", what); }

}  // namespace

QXCustomDataSource::QXCustomDataSource(int32_t flags) : SourceFlags(flags) {}

bool QXCustomDataSource::CheckConnectParams(const std::string& params, const std::string& requirement) {
  if (requirement.empty()) return true;
  // With requirement "Name=Html|Rtf" the list becomes "Html|Rtf|", and params "Name=Rtf" search
  // for "Rtf|", which is found.
  const std::string names = LineValue(requirement, "Name") + "|";
  // The version test is text order, not numeric: "10" sorts below "9", so params "Version=10" fail
  // a requirement of "Version=9".
  if (names.find(LineValue(params, "Name") + "|") == std::string::npos) return false;
  // std::string compares bytes as unsigned, a shorter prefix first.
  return LineValue(params, "Version").compare(LineValue(requirement, "Version")) >= 0;
}

int32_t QXCustomDataSource::ConnectCommon(const std::string& params, const std::string& requirement) {
  // Done is set whether or not the check passes, so GetFlags reports DS_COMPLETE until the next
  // Execute clears it.
  Done = true;
  return CheckConnectParams(params, requirement) ? 1 : 0;
}

int32_t QXCustomDataSource::ReleaseAnswer(QXDataSet* set) {
  if (!set) return 1;
  // Nulling after delete makes a second release harmless. A null set also reports 1.
  delete set->RData;
  set->RData = nullptr;
  return 1;
}

// Handlers are the plug-in's own code: whatever they throw stops here and
// becomes a failed call, so the framework's state stays sound.
int32_t QXCustomDataSource::CallSelect(QXDataSet* set) {
  try {
    // Function is called without an IsSet check; both Execute methods check SelectHandler.IsSet
    // before reaching this.
    return SelectHandler.Function(SelectHandler.Object, set);
  } catch (const std::exception& e) {
    ReportFailure(e.what());
  } catch (...) {
    ReportFailure("unknown exception");
  }
  return QR_EXECUTE_FAILED;
}

void QXCustomDataSource::CallInfo(QXDataSet* set) {
  // Without an info handler the field lists built by Execute are the whole answer.
  if (!InfoHandler.IsSet()) return;
  try {
    InfoHandler.Function(InfoHandler.Object, set);
  } catch (const std::exception& e) {
    ReportFailure(e.what());
  } catch (...) {
    ReportFailure("unknown exception");
  }
}

void QXCustomDataSource::CallFetch(QXDataSet* set) {
  if (!FetchHandler.IsSet()) return;
  try {
    FetchHandler.Function(FetchHandler.Object, set);
  } catch (const std::exception& e) {
    ReportFailure(e.what());
  } catch (...) {
    ReportFailure("unknown exception");
  }
}

// ---------------------------------------------------------------------------
// Document source

int32_t QXDocDataSource::Disconnect() {
  Done = true;
  return 1;
}

int32_t QXDocDataSource::Execute(QXDataSet* set) {
  if (!set) return 0;
  Done = false;
  if (set->Command == CMD_INFO) {
    set->SetFieldCount(2);
    // An empty Name asks for the table list: one row naming kDocTable with CMD_SELECT as its type.
    // The table's name gets its two columns. Any other Name leaves RData unset, yet the info
    // handler still runs and the call still reports 1.
    if (set->Name.empty()) {
      set->RData = new QXRecBlock("Name,Type");
      set->Flags = SourceFlags;
      set->RData->AddFieldInfo(kDocTable, CMD_SELECT);
    } else if (set->Name == kDocTable) {
      set->RData = new QXRecBlock("Name,Type");
      set->RData->AddFieldInfo("Desc", FIELD_STRING);
      set->RData->AddFieldInfo("RData", FIELD_RDATA);
    }
    CallInfo(set);
    Done = true;
    set->Flags |= DS_COMPLETE;
    return 1;
  }
  // Any command other than INFO or SELECT, or a missing select handler, answers 0.
  if (set->Command != CMD_SELECT || !SelectHandler.IsSet()) return 0;

  // Stored in members so that the handler, which gets only the set, can read them through this
  // source, for example through ShownName.
  RequestText = ConditionValue(set, "Desc");
  RequestShown = ConditionValue(set, "Shown");
  if (set->Table == kExtraInfoTable) {
    // Why a document could not be converted, for a converter that keeps
    // its reasons (its info handler names the table): its handler answers
    // the fields into the one record.
    set->RData = new QXRecBlock("RData");
    const int32_t r = CallSelect(set);
    // A failed extra-info answer is freed and marked Done, like a failed document answer.
    if (r != QR_OK) ReleaseData(set);
    Done = true;
    set->Flags = GetFlags();
    return r;
  }
  // A SELECT with no Desc condition, or one that does not ask for the RData column, fails before
  // any block is allocated.
  if (RequestText.empty()) return QR_WORD_NOT_FOUND;
  if (!set->Params || !set->Params->Find("RData")) return QR_WORD_NOT_FOUND;
  set->RData = new QXRecBlock("RData");
  const int32_t r = CallSelect(set);
  // On success Done stays false unless the handler set it, so DS_COMPLETE appears only once the
  // worker says its answer is whole.
  if (r != QR_OK) {
    // The host never sees a half-filled answer.
    ReleaseData(set);
    Done = true;
  }
  set->Flags = GetFlags();
  return r;
}

int32_t QXDocDataSource::Fetch(QXDataSet* set, int32_t) {
  // A document answer has no further rows.
  if (set) set->Flags = GetFlags();
  return 1;
}

// ---------------------------------------------------------------------------
// Descriptor source

int32_t QXDescDataSource::Disconnect() {
  Done = true;
  return 1;
}

int32_t QXDescDataSource::Execute(QXDataSet* set) {
  if (!set) return 0;
  Done = false;
  if (set->Command == CMD_INFO) {
    set->SetFieldCount(2);
    if (set->Name.empty()) {
      set->Flags = SourceFlags;
      set->RData = new QXRecBlock("Name,Type");
      set->RData->AddFieldInfo(kDescTable, CMD_SELECT);
    } else if (set->Name == kDescTable) {
      set->RData = new QXRecBlock("Name,Type");
      // Five string columns, in the order a worker writes each row.
      for (const char* column : {"Name", "Desc", "Type", "Data1", "Data2"})
        set->RData->AddFieldInfo(column, FIELD_STRING);
    }
    CallInfo(set);
    Done = true;
    set->Flags = GetFlags();
    return 1;
  }
  if (set->Command != CMD_SELECT || !SelectHandler.IsSet()) return 0;

  RequestText = ConditionValue(set, "Name");
  RequestType = ConditionValue(set, "Type");
  RequestDesc = ConditionValue(set, "Desc");
  RequestData1 = ConditionValue(set, "Data1");
  RequestData2 = ConditionValue(set, "Data2");
  // The block starts empty; the handler adds columns through AddRowField.
  set->RData = new QXRecBlock();
  CurrentSet = set;
  const int32_t r = CallSelect(set);
  // CallSelect catches everything the handler throws, so CurrentSet is always cleared here.
  CurrentSet = nullptr;
  if (r == QR_OK) {
    // The field count is updated only after the handler has filled the block.
    set->UpdateFieldCount();
  } else {
    Done = true;
    ReleaseData(set);
  }
  set->Flags = GetFlags();
  return r;
}

int32_t QXDescDataSource::Fetch(QXDataSet* set, int32_t row) {
  if (!set) return 0;
  // Kept so the fetch handler knows which row the host asked for.
  FetchRow = row;
  CurrentSet = set;
  CallFetch(set);
  CurrentSet = nullptr;
  set->Flags = GetFlags();
  // Always 1, even when there is no fetch handler or it threw.
  return 1;
}

void QXDescDataSource::AddRowField(const std::string& name, const std::string& value) {
  if (!CurrentSet || !CurrentSet->RData) return;
  // With Params listing only Name and Type, a worker's Desc, Data1 and Data2 values are dropped.
  if (Requested(CurrentSet, name)) CurrentSet->RData->AddField(name, value);
}
