// The framework objects driven directly: discovery answers, the document
// SELECT and its "nothing found" cases, the descriptor row rules, fetches,
// the done flag and the connect-parameter check.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DataSources/framework/QXCustomDataSource.h"

namespace {

// Handlers that run a closure the test chooses.
struct Worker {
  // Closures for the three handlers; calls counts only runs of the select handler.
  std::function<int32_t(QXDataSet*)> select;
  std::function<void(QXDataSet*)> info;
  std::function<void(QXDataSet*)> fetch;
  int calls = 0;

  // Each handler is a context pointer plus a captureless lambda, so the Worker must outlive the
  // source's use of it; the info and fetch handlers are set only when their closure is, leaving
  // the source's own behaviour otherwise.
  void Attach(QXCustomDataSource& src) {
    src.SelectHandler = {this, [](void* o, QXDataSet* s) {
                           auto* w = static_cast<Worker*>(o);
                           ++w->calls;
                           return w->select(s);
                         }};
    if (info) src.InfoHandler = {this, [](void* o, QXDataSet* s) { static_cast<Worker*>(o)->info(s); }};
    if (fetch) src.FetchHandler = {this, [](void* o, QXDataSet* s) { static_cast<Worker*>(o)->fetch(s); }};
  }
};

// An INFO set: an empty name asks for the table list, and a table name asks for that table's
// fields.
std::unique_ptr<QXDataSet> Info(const std::string& name) {
  auto s = std::make_unique<QXDataSet>(name);
  s->Command = CMD_INFO;
  return s;
}

// A SELECT against Kernel: requested field names go into Params with empty values, and conditions
// go into Where as name/value pairs.
std::unique_ptr<QXDataSet> Select(const std::vector<std::string>& fields,
                                  const std::vector<std::pair<std::string, std::string>>& where) {
  auto s = std::make_unique<QXDataSet>("Kernel");
  s->Command = CMD_SELECT;
  for (const auto& f : fields) s->Params->AddField(f, "");
  for (const auto& [n, v] : where) s->Where->AddField(n, v);
  return s;
}

// The answer's rows through the cursor, each as "Name=Value" per field.
std::vector<std::string> Rows(QXDataSet& set) {
  std::vector<std::string> rows;
  // The cursor is moved by setting Row directly, so Row ends at RowCount after the walk.
  for (set.Row = 0; set.Row < set.RowCount(); ++set.Row) {
    std::string row;
    for (int i = 0; i < set.FieldCount; ++i) {
      // RData holds every field flat, row after row, so with two fields per row, field 0 of row 1
      // is item 2.
      const QXRecString* f = set.RData->Items(i + set.Row * set.FieldCount);
      if (!row.empty()) row += ";";
      // A nonzero field Flags value is appended as @n so that the expectations cover it.
      row += f->Name + "=" + f->Value + (f->Flags ? "@" + std::to_string(f->Flags) : "");
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

TEST(FrameworkSource, InfoAnswersTablesAndFields) {
  // In these cases every table row's Type text ends with DS_TREEVIEW, for both source kinds.
  const std::string kSel = "Type=CMD_SELECT | DS_TREEVIEW";
  const std::string kStr = ";Type=FIELD_STRING";
  struct Case {
    bool doc;
    const char* name;
    std::vector<std::string> rows;  // empty: no answer block
    int flags;                      // of the set after the answer
  } cases[] = {
      {true, "", {"Name=tbDoc@2;" + kSel}, DS_PERSISTENT | DS_COMPLETE},
      {true, "tbDoc", {"Name=Desc@131072" + kStr, "Name=RData@524288;Type=FIELD_RDATA"}, DS_COMPLETE},
      {true, "tbDescs", {}, DS_COMPLETE},
      {false, "", {"Name=tbDescs@2;" + kSel}, DS_TREEVIEW | DS_PERSISTENT | DS_COMPLETE},
      {false,
       "tbDescs",
       {"Name=Name@131072" + kStr, "Name=Desc@131072" + kStr, "Name=Type@131072" + kStr, "Name=Data1@131072" + kStr,
        "Name=Data2@131072" + kStr},
       DS_TREEVIEW | DS_PERSISTENT | DS_COMPLETE},
      {false, "tbDoc", {}, DS_TREEVIEW | DS_PERSISTENT | DS_COMPLETE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.doc ? "doc " : "desc ") + c.name);
    QXDocDataSource doc(DS_PERSISTENT);
    QXDescDataSource desc(DS_TREEVIEW | DS_PERSISTENT);
    QXCustomDataSource& src = c.doc ? static_cast<QXCustomDataSource&>(doc) : desc;
    auto set = Info(c.name);
    ASSERT_EQ(src.Execute(set.get()), 1);
    // The set's Flags after the answer are the source's flags plus DS_COMPLETE, except that a
    // field request against the document source gives DS_COMPLETE alone.
    EXPECT_EQ(set->Flags, c.flags);
    EXPECT_EQ(src.GetFlags() & DS_COMPLETE, DS_COMPLETE);
    // Asking a source for the other source's table answers 1 but builds no block.
    if (c.rows.empty()) {
      EXPECT_EQ(set->RData, nullptr);
      EXPECT_TRUE(set->Eof());
      continue;
    }
    ASSERT_NE(set->RData, nullptr);
    // The answer block is named after its two columns.
    EXPECT_EQ(set->RData->Name, "Name,Type");
    EXPECT_EQ(set->FieldCount, 2);
    EXPECT_EQ(Rows(*set), c.rows);
    // ReleaseData clears the set's pointer to the block.
    EXPECT_EQ(src.ReleaseData(set.get()), 1);
    EXPECT_EQ(set->RData, nullptr);
  }
}

TEST(FrameworkSource, InfoHandlerExtendsTheAnswer) {
  QXDescDataSource src(DS_TREEVIEW);
  Worker w;
  w.select = [](QXDataSet*) { return 1; };
  w.info = [](QXDataSet* s) {
    // For the table list the handler appends to the block the source has already built, so
    // s->RData is dereferenced without a check.
    if (s->Name.empty()) s->RData->AddFieldInfo("tbExtra", CMD_SELECT | CMD_INSERT);
    if (s->Name == "tbExtra") {
      // For its own table the handler has to create the block, since the source builds none for a
      // table name it does not know.
      s->RData = new QXRecBlock("Name,Type");
      s->RData->AddFieldInfo("Extra", FIELD_INT);
    }
  };
  w.Attach(src);
  auto tables = Info("");
  ASSERT_EQ(src.Execute(tables.get()), 1);
  ASSERT_EQ(Rows(*tables).size(), 2u);
  EXPECT_EQ(Rows(*tables)[1], "Name=tbExtra@6;Type=CMD_SELECT | CMD_INSERT | DS_TREEVIEW");
  auto fields = Info("tbExtra");
  ASSERT_EQ(src.Execute(fields.get()), 1);
  EXPECT_EQ(Rows(*fields), (std::vector<std::string>{"Name=Extra@65536;Type=FIELD_INT"}));
  EXPECT_EQ(fields->Flags, DS_TREEVIEW | DS_COMPLETE);
}

TEST(FrameworkSource, DocumentSelectFindsNothingWithoutPathOrRData) {
  struct Case {
    const char* what;
    std::vector<std::string> fields;
    std::vector<std::pair<std::string, std::string>> where;
  } cases[] = {
      {"no Desc condition", {"RData"}, {{"Name", "/doc.txt"}}},
      {"empty Desc", {"RData"}, {{"Desc", ""}}},
      {"all fields instead of RData", {"*"}, {{"Desc", "/doc.txt"}}},
      {"no fields", {}, {{"Desc", "/doc.txt"}}},
      {"other case of RData", {"rdata"}, {{"Desc", "/doc.txt"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QXDocDataSource src(DS_PERSISTENT);
    Worker w;
    w.select = [](QXDataSet*) { return 1; };
    w.Attach(src);
    auto set = Select(c.fields, c.where);
    // An arbitrary flag value set beforehand; it must still be there afterwards, showing that the
    // refused SELECT leaves the set's flags alone.
    set->Flags = 0x4000;
    EXPECT_EQ(src.Execute(set.get()), QR_WORD_NOT_FOUND);
    // The select handler never runs unless the request has a non-empty Desc condition and a field
    // named exactly RData; the check is case-sensitive.
    EXPECT_EQ(w.calls, 0);
    EXPECT_EQ(set->RData, nullptr);
    EXPECT_EQ(set->Flags, 0x4000);  // nothing else changes
  }
}

TEST(FrameworkSource, DocumentSelectAnswersOneRecord) {
  QXDocDataSource src(DS_PERSISTENT);
  Worker w;
  std::string seen;
  w.select = [&](QXDataSet* s) {
    // While the handler runs, RequestText holds the Desc condition.
    seen = src.RequestText;
    // The source creates the RData block before calling the handler.
    EXPECT_EQ(s->RData->Name, "RData");
    s->RData->AddField("NAME", "doc.txt");
    s->RData->AddField("TXT", "words");
    return 1;
  };
  w.Attach(src);
  auto set = Select({"RData"}, {{"Desc", "/home/u/doc.txt"}});
  ASSERT_EQ(src.Execute(set.get()), 1);
  EXPECT_EQ(seen, "/home/u/doc.txt");
  EXPECT_EQ(set->FieldText("TXT"), "words");
  EXPECT_EQ(set->Flags, DS_PERSISTENT);  // the worker left done clear
  // Fetch on a document answer returns 1 and leaves the done flag clear.
  EXPECT_EQ(src.Fetch(set.get(), 1), 1);
  EXPECT_EQ(set->Flags, DS_PERSISTENT);
  EXPECT_EQ(src.ReleaseData(set.get()), 1);
  EXPECT_EQ(set->RData, nullptr);
  EXPECT_EQ(src.RequestText, "/home/u/doc.txt");  // kept until the next SELECT

  // A worker that finishes sets done: the answer is complete.
  w.select = [&](QXDataSet*) {
    // Setting Done inside the handler turns into DS_COMPLETE on the set.
    src.Done = true;
    return 1;
  };
  auto done = Select({"RData"}, {{"Desc", "/x"}});
  ASSERT_EQ(src.Execute(done.get()), 1);
  EXPECT_EQ(done->Flags, DS_PERSISTENT | DS_COMPLETE);
}

TEST(FrameworkSource, FailedWorkersLeaveNoAnswerAndReportDone) {
  struct Case {
    const char* what;
    std::function<int32_t(QXDataSet*)> worker;
    int status;
  } cases[] = {
      {"failure", [](QXDataSet* s) { s->RData->AddField("NAME", "half"); return 0; }, 0},
      {"status", [](QXDataSet* s) { s->RData->AddField("NAME", "half"); return QR_NOT_OPEN; }, QR_NOT_OPEN},
      {"exception", [](QXDataSet*) -> int32_t { throw std::runtime_error("broken file"); }, QR_EXECUTE_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same checks run for both source kinds: the document source with an RData request, and
    // the descriptor source with all fields.
    for (bool doc : {true, false}) {
      QXDocDataSource d(DS_PERSISTENT);
      QXDescDataSource e(DS_PERSISTENT);
      QXCustomDataSource& src = doc ? static_cast<QXCustomDataSource&>(d) : e;
      Worker w;
      w.select = c.worker;
      w.Attach(src);
      auto set = doc ? Select({"RData"}, {{"Desc", "/a"}}) : Select({"*"}, {{"Name", "/a"}});
      // Whatever the handler added is discarded on these results, an exception is caught and
      // reported as QR_EXECUTE_FAILED, and the source marks itself done.
      EXPECT_EQ(src.Execute(set.get()), c.status);
      EXPECT_EQ(set->RData, nullptr);
      EXPECT_EQ(set->Flags, DS_PERSISTENT | DS_COMPLETE);
      EXPECT_EQ(src.GetFlags(), DS_PERSISTENT | DS_COMPLETE);
      EXPECT_EQ(e.CurrentSet, nullptr);
    }
  }
}

TEST(FrameworkSource, DescriptorRowsHoldTheRequestedColumns) {
  struct Case {
    std::vector<std::string> fields;
    int field_count;
    const char* columns;
    // Columns are matched case-sensitively and kept in column order rather than request order:
    // "Data2", "Type" gives Type,Data2, and an unknown name such as Size is dropped.
    std::vector<std::string> first_row;
  } cases[] = {
      {{"*"}, 5, "Name,Desc,Type,Data1,Data2", {"Name=/p;Desc=/p/a;Type=.TXT;Data1=10;Data2=t0"}},
      {{"Name", "Desc"}, 2, "Name,Desc", {"Name=/p;Desc=/p/a"}},
      {{"Data2", "Type"}, 2, "Type,Data2", {"Type=.TXT;Data2=t0"}},
      {{"Desc"}, 1, "Desc", {"Desc=/p/a"}},
      {{"Name", "Size"}, 1, "Name", {"Name=/p"}},
      {{"desc"}, 0, "", {}},
      {{}, 0, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fields));
    QXDescDataSource src(DS_TREEVIEW | DS_PERSISTENT);
    Worker w;
    // The handler adds all five columns for each of three items; only the requested columns end up
    // in the block.
    w.select = [&src](QXDataSet*) {
      for (const char* item : {"a", "b", "c"}) {
        src.AddRowField("Name", src.RequestText);
        src.AddRowField("Desc", src.RequestText + "/" + item);
        src.AddRowField("Type", ".TXT");
        src.AddRowField("Data1", "10");
        src.AddRowField("Data2", "t0");
      }
      return 1;
    };
    w.Attach(src);
    auto set = Select(c.fields, {{"Type", ".TXT|"}, {"Name", "/p"}});
    ASSERT_EQ(src.Execute(set.get()), 1);
    ASSERT_NE(set->RData, nullptr);
    EXPECT_EQ(set->FieldCount, c.field_count);
    EXPECT_EQ(set->RData->Name, c.columns);
    // When no column matches, the block is empty and has no rows, even though the handler added
    // three items.
    EXPECT_EQ(set->RowCount(), c.field_count ? 3 : 0);
    const auto rows = Rows(*set);
    if (!c.first_row.empty()) {
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_EQ(rows[0], c.first_row[0]);
    }
    EXPECT_EQ(set->Flags, DS_TREEVIEW | DS_PERSISTENT);  // the worker did not set done
    // CurrentSet is cleared after Execute, so AddRowField called outside a handler has no set to
    // add to.
    EXPECT_EQ(src.CurrentSet, nullptr);
  }
}

TEST(FrameworkSource, DescriptorTakesConditionsAndForgetsTheSet) {
  QXDescDataSource src(0);
  Worker w;
  std::vector<std::string> seen;
  w.select = [&](QXDataSet* s) {
    // During the handler, CurrentSet is the set being answered.
    EXPECT_EQ(src.CurrentSet, s);
    seen = {src.RequestText, src.RequestType, src.RequestDesc, src.RequestData1, src.RequestData2};
    return 1;
  };
  w.Attach(src);
  auto full = Select({"*"}, {{"Type", "DESCREPTOR"}, {"Name", "/m.mbx//3"}, {"Desc", "d"}, {"Data1", "1"},
                             {"Data2", "2"}});
  ASSERT_EQ(src.Execute(full.get()), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"/m.mbx//3", "DESCREPTOR", "d", "1", "2"}));
  // Conditions a later SELECT does not name are empty again.
  auto root = Select({"*"}, {{"Type", "ROOT"}});
  ASSERT_EQ(src.Execute(root.get()), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"", "ROOT", "", "", ""}));
  // The handler added no rows and did not set done, so the flags of a source built with 0 stay 0.
  EXPECT_EQ(root->RData->Count(), 0);
  EXPECT_TRUE(root->Flags == 0);

  // Outside a handler call nothing is added.
  src.AddRowField("Name", "late");
  EXPECT_EQ(root->RData->Count(), 0);
}

TEST(FrameworkSource, FetchCallsTheFetchHandlerOnTheSet) {
  QXDescDataSource src(DS_PERSISTENT);
  Worker w;
  w.select = [](QXDataSet*) { return 1; };
  std::vector<int> rows_asked;
  w.fetch = [&](QXDataSet*) {
    rows_asked.push_back(src.FetchRow);
    src.AddRowField("Name", "more");
    src.Done = true;
  };
  w.Attach(src);
  // Without a set, the descriptor source's Fetch answers 0, unlike the document source below.
  EXPECT_EQ(src.Fetch(nullptr, 1), 0);
  auto set = Select({"Name"}, {{"Name", "/p"}});
  ASSERT_EQ(src.Execute(set.get()), 1);
  // The requested row, 4, reaches the handler through FetchRow; rows it adds go into the same set,
  // and Done marks the set complete.
  EXPECT_EQ(src.Fetch(set.get(), 4), 1);
  EXPECT_EQ(rows_asked, std::vector<int>{4});
  EXPECT_EQ(set->RData->Count(), 1);
  EXPECT_EQ(set->Flags, DS_PERSISTENT | DS_COMPLETE);
  // CurrentSet is cleared after Fetch, as it is after Execute.
  EXPECT_EQ(src.CurrentSet, nullptr);

  // The document source has nothing to fetch; a null set is left alone.
  QXDocDataSource doc(0);
  EXPECT_EQ(doc.Fetch(nullptr, 0), 1);
  EXPECT_EQ(doc.ReleaseData(nullptr), 1);
}

TEST(FrameworkSource, DoneFlagFollowsTheCalls) {
  QXDocDataSource src(DS_TEMPORY);
  EXPECT_EQ(src.GetFlags(), DS_TEMPORY);
  // An empty requirement accepts any parameters, and Connect sets done.
  EXPECT_EQ(src.Connect("Name=Fernwhistle", ""), 1);
  EXPECT_EQ(src.GetFlags(), DS_TEMPORY | DS_COMPLETE);
  // Every Execute starts clear; commands it does not know answer 0.
  for (int cmd : {CMD_INSERT, CMD_UPDATE, CMD_DELETE, CMD_CREATE, CMD_DROP, CMD_SELECT}) {
    auto set = Select({"RData"}, {{"Desc", "/a"}});
    set->Command = cmd;
    EXPECT_EQ(src.Execute(set.get()), 0) << cmd;  // SELECT too: no select handler
    // Each Execute clears done, even one that answers 0.
    EXPECT_EQ(src.GetFlags(), DS_TEMPORY);
  }
  // A null set answers 0 for both source kinds.
  EXPECT_EQ(src.Execute(nullptr), 0);
  // Disconnect sets done again.
  EXPECT_EQ(src.Disconnect(), 1);
  EXPECT_EQ(src.GetFlags(), DS_TEMPORY | DS_COMPLETE);
  QXDescDataSource desc(0);
  EXPECT_EQ(desc.Execute(nullptr), 0);
}

TEST(FrameworkSource, ConnectParamsMeetTheRequirement) {
  // In the cases, Version 2 and 3 pass while 1 and 10 fail, and parameter lines with CRLF endings
  // or extra names such as Vendor are accepted.
  const std::string req = "Name=Fernwhistle|Other\nVersion=2";
  struct Case {
    const char* params;
    const char* requirement;
    bool accepted;
  } cases[] = {
      {"Name=Other\nVersion=3", req.c_str(), true},
      {"Vendor=V\r\nName=Fernwhistle\r\nVersion=2", req.c_str(), true},
      {"Name=Third\nVersion=3", req.c_str(), false},
      {"Name=Other\nVersion=10", req.c_str(), false},  // as text 10 sorts before 2
      {"Name=Other\nVersion=1", req.c_str(), false},
      {"Name=Oth\nVersion=3", req.c_str(), false},
      {"Name=ther\nVersion=3", req.c_str(), true},  // a plain substring test
      {"anything", "", true},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QXCustomDataSource::CheckConnectParams(c.params, c.requirement), c.accepted) << c.params;
    QXDescDataSource src(0);
    // Connect applies the same check, returns 1 or 0 accordingly, and sets Done whether or not the
    // parameters pass.
    EXPECT_EQ(src.Connect(c.params, c.requirement), c.accepted ? 1 : 0);
    EXPECT_TRUE(src.Done);
  }
}
