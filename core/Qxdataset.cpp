#include "core/Qxdataset.h"

#include <chrono>

#include "core/Qxdatasource.h"

const plat::com::GUID IID_IQXDataSource = plat::com::MakeGuid("{3267C1D0-033F-11D5-970E-000102B8DE0E}");
const plat::com::GUID LIBID_qxDataSource = plat::com::MakeGuid("{3267C1CF-033F-11D5-970E-000102B8DE0E}");

int32_t TickCount() {
  using namespace std::chrono;
  return static_cast<int32_t>(
      static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()));
}

QXDataSet::QXDataSet(const std::string& name) : QXObject(name) { Init(); }

void QXDataSet::Init() {
  Params = new QXRecBlock();
  Where = new QXRecBlock();
  IDs = nullptr;
  RData = nullptr;
  Extra = nullptr;
  Source = nullptr;
  SourceOwned = false;
  SubjectArea = nullptr;
  Row = 0;
  FieldCount = 1;
  Result = 0;
}

QXDataSet::~QXDataSet() {
  delete Params;
  Params = nullptr;
  delete Where;
  Where = nullptr;
  if (!Source) {
    delete IDs;
    IDs = nullptr;
    delete RData;
    RData = nullptr;
  }
  delete Extra;
  Extra = nullptr;
  ReleaseSource();
}

int QXDataSet::RowCount() const {
  if (IDs) return IDs->Count();
  if (!RData) return 0;
  const int fc = FieldCount == 0 ? 1 : FieldCount;
  return RData->Count() / fc;
}

int QXDataSet::GetRow() const {
  const int n = RowCount();
  return Row > n ? n : Row;
}

bool QXDataSet::Eof() const {
  const int n = RowCount();
  if (n != 0 && Row < n) return false;
  // Past the rows: the end, unless a source is still to be asked. A set that
  // no source can fetch for ends here even when its answer forgot
  // DS_COMPLETE, so a cursor loop always terminates.
  return (Flags & DS_COMPLETE) != 0 || Source == nullptr;
}

bool QXDataSet::Next() {
  ++Row;
  if (Row >= RowCount() && Source && !(Flags & DS_COMPLETE)) {
    const int before = RowCount();
    Source->Fetch(this, Row);
    // A fetch that delivered nothing and did not end the answer would make
    // the cursor ask for ever.
    if (RowCount() == before) Flags |= DS_COMPLETE;
  }
  return !Eof();
}

uint32_t QXDataSet::GetID(int i) const {
  if (!IDs || i < 0 || i >= IDs->Count()) return 0;
  return IDs->Entries()[static_cast<size_t>(i)] & kIdMask;
}

QXRecString* QXDataSet::FieldByName(const std::string& name) const {
  if (!RData) return nullptr;
  if (RData->Name == "RData" && name != "RData") return RData->Find(name);
  for (int i = 0; i < FieldCount; ++i) {
    const int k = i + Row * FieldCount;
    if (k >= RData->Count()) break;
    QXRecString* f = RData->Items(k);
    if (!f) continue;
    if (name == "RData" || f->Name == name) return f;
  }
  return nullptr;
}

std::string QXDataSet::FieldText(const std::string& name) const {
  if (name == "ID" && IDs) return std::to_string(GetID(Row));
  if (QXRecString* f = FieldByName(name)) return f->Value;
  return std::string();
}

void QXDataSet::UpdateFieldCount() {
  if (IDs && !RData) {
    FieldCount = 0;
    return;
  }
  if (!RData) return;
  if (RData->Name == "RData") {
    FieldCount = 1;
    return;
  }
  RData->Name.clear();
  int n = 0;
  std::string first;
  for (int i = 0; i < RData->Count(); ++i) {
    QXRecString* f = RData->Items(i);
    if (!f) break;
    if (i == 0) first = f->Name;
    else if (f->Name == first) break;
    RData->AppendName(f->Name);
    ++n;
  }
  FieldCount = n;
}

void QXDataSet::ReleaseSource() {
  if (!Source) return;
  QXDataSourceThread* w = Source;
  if (w->Abandoned) {
    // A call on that object was given up and may still run: nothing more
    // reaches the object. The records it attached are the set's to delete
    // (as for an answer taken out of its kernel), and the wrapper is its
    // owner's (the source keeps a given-up persistent connection).
    delete RData;
    RData = nullptr;
    if (SourceOwned) delete w;
    Source = nullptr;
    SourceOwned = false;
    return;
  }
  w->ReleaseData(this);
  if (!SourceOwned && (w->GetFlags() & (DS_PERSISTENT | DS_CACHED))) return;  // the owner keeps it
  w->Disconnect();
  delete w;
  Source = nullptr;
  SourceOwned = false;
}
