// A plug-in built on the framework the way every plug-in library is: a
// document source and a descriptor source, each a COM object holding a
// framework object, and a class table with one row whose object is not built.
//
// Document source: its Connect takes the product name from the parameters
// into its own AppName; a SELECT answers NAME (the path), TXT and APPNAME (the
// library's AppName); a path "status:N" answers N after a partial answer.
// Descriptor source: answers Data1 (default 2) rows Name = the place,
// Desc = place/itemI, Type = the requested Type, Data1 = I * 10,
// Data2 = the requested Data2, and then reports itself done.
#include <string>

#include "DataSources/framework/QXComDataSource.h"
#include "core/Qxapp.h"
#include "core/Qxtext.h"

namespace {

std::string ParamValue(const std::string& text, const std::string& name) {
  QXStrings lines;
  SplitQuoted(text, lines, "\n");
  for (const auto& l : lines)
    if (l.compare(0, name.size() + 1, name + "=") == 0) return l.substr(name.size() + 1);
  return std::string();
}

class TestDocImpl final : public QXComDataSource<QXDocDataSource> {
 public:
  TestDocImpl() : QXComDataSource(DS_PERSISTENT) { Source.SetSelectHandler<TestDocImpl, &TestDocImpl::Convert>(this); }

  int32_t Connect(const char* params) override {
    const std::string name = ParamValue(params ? params : "", "Name");
    if (!name.empty()) AppName = name;
    return QXComDataSource::Connect(params);
  }

  int32_t Convert(QXDataSet* set) {
    const std::string& path = Source.RequestText;
    set->RData->AddField("NAME", path);
    if (path.compare(0, 7, "status:") == 0) return StrToIntDef(path.substr(7), 0);
    set->RData->AddField("TXT", "text of " + path);
    set->RData->AddField("APPNAME", AppName);
    return 1;
  }
};

class TestDescImpl final : public QXComDataSource<QXDescDataSource> {
 public:
  TestDescImpl() : QXComDataSource(DS_TREEVIEW | DS_PERSISTENT) {
    Source.SetSelectHandler<TestDescImpl, &TestDescImpl::List>(this);
  }

  int32_t List(QXDataSet*) {
    const int rows = StrToIntDef(Source.RequestData1, 2);
    const std::string& place = Source.RequestText;
    for (int i = 0; i < rows; ++i) {
      Source.AddRowField("Name", place);
      Source.AddRowField("Desc", place + "/item" + std::to_string(i));
      Source.AddRowField("Type", Source.RequestType);
      Source.AddRowField("Data1", std::to_string(i * 10));
      Source.AddRowField("Data2", Source.RequestData2);
    }
    Source.Done = true;
    return 1;
  }
};

const QXComClass kClasses[] = {
    {"QXFrameworkTest.Doc", "{7B3C2E40-2222-4D5A-8E00-00000000B001}", "Framework test document source",
     &QXComCreate<TestDocImpl>},
    {"QXFrameworkTest.Desc", "{7B3C2E40-2222-4D5A-8E00-00000000B002}", "Framework test descriptor source",
     &QXComCreate<TestDescImpl>},
    {"QXFrameworkTest.Unbuilt", "{7B3C2E40-2222-4D5A-8E00-00000000B003}", "Framework test unbuilt class", nullptr},
};

QXComServer g_server(kClasses, "{7B3C2E40-2222-4D5A-8E00-00000000B000}", "1.0");

}  // namespace

QXCOM_SERVER_ENTRY_POINTS(g_server)
