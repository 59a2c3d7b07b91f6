// Selected documents: the list rules (column order, numbered copies that
// never overwrite) and the panel over real records of a zone (a second drop
// asks, rows and their frames, the folder chooser's empty answer).
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/Docframe.h"
#include "browser/Templist.h"
#include "browser/Temppanel.h"
#include "core/Qxapp.h"
#include "core/Qxkernel.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxholders.h"
#include "shell/Qxuiform.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/browser/NoMain.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qxlanguage.h"

namespace fs = std::filesystem;

namespace {

// Copies the rows, orders them with a stable sort that follows CompareTempRows (a negative answer
// puts a first), and returns one value per row: Size when by_size is set, Modified for column 3,
// otherwise Name. Rows that compare equal keep their input order.
std::vector<std::string> Sorted(std::vector<QXTempRow> rows, int column, int direction, bool by_size) {
  std::stable_sort(rows.begin(), rows.end(), [&](const QXTempRow& a, const QXTempRow& b) {
    return CompareTempRows(a, b, column, direction) < 0;
  });
  std::vector<std::string> out;
  for (const QXTempRow& r : rows) out.push_back(by_size ? r.Size : column == 3 ? r.Modified : r.Name);
  return out;
}

TEST(SelectedDocsList, ColumnsCompareByTheirValues) {
  // With direction -1 the sizes come out as numbers in ascending order: "10", "999", "1000".
  // Compared as strings, "1000" would come before "999".
  const std::vector<QXTempRow> sizes = {{"a", "1000", "", ""}, {"b", "999", "", ""}, {"c", "10", "", ""}};
  EXPECT_EQ(Sorted(sizes, 1, -1, true), (std::vector<std::string>{"10", "999", "1000"}));
  EXPECT_EQ(Sorted(sizes, 1, 1, true), (std::vector<std::string>{"1000", "999", "10"}));
  // "2004.03.07 9:05:00" must land between the other two. As plain strings it would sort after
  // "10:00:00", so the time is compared by its value.
  const std::vector<QXTempRow> times = {{"a", "", "", "2004.03.07 10:00:00"},
                                        {"b", "", "", "2004.03.07 9:05:00"},
                                        {"c", "", "", "2004.03.06 23:59:59"}};
  EXPECT_EQ(Sorted(times, 3, -1, false),
            (std::vector<std::string>{"2004.03.06 23:59:59", "2004.03.07 9:05:00", "2004.03.07 10:00:00"}));
  // Names: byte by byte, case counts.
  const std::vector<QXTempRow> names = {{"b.doc", "", "", ""}, {"B.doc", "", "", ""}, {"a.doc", "", "", ""}};
  // 'B' (0x42) sorts before 'a' (0x61), and 'a' before 'b', so no case folding takes place.
  EXPECT_EQ(Sorted(names, 0, -1, false), (std::vector<std::string>{"B.doc", "a.doc", "b.doc"}));
  EXPECT_EQ(CompareTempRows(names[0], names[0], 0, -1), 0);
  // The test fixes two results for a width of 301: the first column gets 100 and the second 67.
  // The four widths always add up to the full width, so rounding leaves no gap.
  int w[4];
  TempColumnWidths(301, w);
  EXPECT_EQ(w[0], 100);
  EXPECT_EQ(w[1], 67);
  EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 301);
}

TEST(SelectedDocsList, CopiesGetTheNextFreeNumberAndNeverOverwrite) {
  fwtest::TestEnv env;
  const std::string one = env.WriteFile("src1/a.doc", "first");
  const std::string two = env.WriteFile("src2/a.doc", "second");
  const std::string plain = env.WriteFile("src1/notes", "plain");
  const std::string target = env.MakeDir("target");
  env.WriteFile("target/a.doc", "kept");
  // There is one result per input, in input order. The empty path and the missing file are
  // skipped. target/a.doc already exists, so the first a.doc becomes a(0).doc and the second
  // a(1).doc. "notes" has no extension and its name is free, so it keeps the plain name.
  const auto results = CopyDocumentsInto(target, {one, "", env.Path("gone.doc"), two, plain});
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0].Target, target + "/a(0).doc");
  EXPECT_TRUE(results[1].Skipped);
  EXPECT_TRUE(results[2].Skipped);
  EXPECT_EQ(results[3].Target, target + "/a(1).doc");
  EXPECT_EQ(results[4].Target, target + "/notes");
  EXPECT_EQ(fwtest::TestEnv::ReadFile(target + "/a.doc"), "kept");
  EXPECT_EQ(fwtest::TestEnv::ReadFile(target + "/a(0).doc"), "first");
  EXPECT_EQ(fwtest::TestEnv::ReadFile(target + "/a(1).doc"), "second");
  // A folder that cannot be written: reported once, not retried.
  const auto failed = CopyDocumentsInto(env.Path("missing/folder"), {one});
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_FALSE(failed[0].Copied);
  EXPECT_FALSE(failed[0].Skipped);
  EXPECT_FALSE(failed[0].Error.empty());
}

using fwtest::NoMain;

// Each test builds a fresh interface object and a "Docs" base with an empty folder argument. The
// env member is declared first, so it is built before the fixture's other members.
class SelectedDocsPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    InitProgramValues();
    ResetLanguage();
    ui_ = new QXUInterface(&main_, 1);
    UInterface = ui_;
    ASSERT_TRUE(ui_->DataModule()->CreateBase("Docs", "", "", "QXDataServer46", "Documents"));
  }
  void TearDown() override {
    UInterface = nullptr;
    delete ui_;
  }
  uint32_t Put(const std::string& folder, const std::string& name, const std::string& size,
               const std::string& time) {
    // The holder keeps the connection for this call only. Every insert below goes through it.
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Docs"));
    EXPECT_NE(zc.get(), 0);
    // This first insert creates the record from the "QXText|path|" form. The field inserts that
    // follow attach to that record by its id.
    TheKernel->ExecSQL(zc.get(), "INSERT Storage.tbStorage RData VALUES( DD:? )",
                       QXStrings{"QXText|" + folder + "/" + name + "|"});
    // This is the id of the record just inserted, read from the connection's result. Each field
    // insert below uses it as IDD, and it is also the handle given to AddDocument.
    const int id = TheKernel->GetConnectionResult(zc.get());
    const std::pair<const char*, std::string> fields[] = {
        {"FOLDER", folder}, {"NAME", name}, {"SIZE", size}, {"DATE", "2004.03.07"}, {"TIME", time}};
    for (const auto& [field, value] : fields)
      TheKernel->ExecSQL(zc.get(), std::string("INSERT Storage.tbStorage IDD,RData VALUES( ?,") + field + ":? )",
                         QXStrings{std::to_string(id), value});
    return static_cast<uint32_t>(id);
  }

  fwtest::TestEnv env;
  NoMain main_;
  QXUInterface* ui_ = nullptr;
};

TEST_F(SelectedDocsPanel, KeepsRowsAsksTwiceAndCopiesOnlyIntoAChosenFolder) {
  fwtest::RecordingMessages rec;
  const std::string docs = env.MakeDir("docs");
  const uint32_t a = Put(docs, "a.doc", "999", "10:00:00");
  const uint32_t b = Put(docs, "b.doc", "1000", "9:05:00");
  TFrameTempPanel panel;
  panel.resize(300, 400);
  ASSERT_TRUE(panel.AddDocument("Docs", a, 200));
  ASSERT_TRUE(panel.AddDocument("Docs", b, 100));
  ASSERT_EQ(panel.List()->topLevelItemCount(), 2);
  EXPECT_EQ(panel.List()->topLevelItem(0)->text(0), "a.doc");
  EXPECT_EQ(panel.List()->topLevelItem(0)->text(1), "999");
  // Column 3 shows the DATE and TIME fields joined by one blank.
  EXPECT_EQ(panel.List()->topLevelItem(0)->text(3), "2004.03.07 10:00:00");
  EXPECT_TRUE(rec.boxes.empty());

  // The same document again asks; Cancel adds nothing, OK a second row.
  rec.confirm_reply = false;
  // The document a is already in the panel, so this call shows the SD_StrAddFrame question. With
  // the refusing reply it returns false and keeps two rows.
  EXPECT_FALSE(panel.AddDocument("Docs", a, 200));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text, LookupText("SD_StrAddFrame"));
  EXPECT_EQ(panel.Kept().size(), 2u);
  rec.confirm_reply = true;
  EXPECT_TRUE(panel.AddDocument("Docs", a, 200));
  EXPECT_EQ(panel.Kept().size(), 3u);

  // Sorting: size ascending (999 before 1000), then the time by its value.
  panel.SortByColumn(1);
  EXPECT_EQ(panel.List()->topLevelItem(2)->text(1), "1000");
  // The times are 10:00:00, 9:05:00 and 10:00:00. Sorted by value, 9:05:00 comes first.
  panel.SortByColumn(3);
  EXPECT_EQ(panel.List()->topLevelItem(0)->text(3), "2004.03.07 9:05:00");

  // An empty answer of the folder chooser copies nothing.
  env.WriteFile("docs/a.doc", "A");
  env.WriteFile("docs/b.doc", "B");
  // Both hooks stand in for the real dialogs. The frame's own file path is the source, and the
  // chooser's answer is the target.
  panel.DocumentPath = [](TQXDocFrame& f) { return f.FilePath(); };
  panel.ChooseFolder = [] { return std::string(); };
  // The chooser answers with an empty string, so nothing may be copied. The target folder is
  // created only after this call.
  panel.tbSaveClick();
  const std::string target = env.MakeDir("target");
  panel.ChooseFolder = [&] { return target; };
  panel.tbSaveClick();
  std::vector<std::string> copied;
  for (const auto& e : fs::directory_iterator(target)) copied.push_back(e.path().filename().string());
  std::sort(copied.begin(), copied.end());
  // The three kept rows are a, b and a. a.doc and b.doc copy under their own names, and the second
  // a gets the numbered name a(0).doc.
  EXPECT_EQ(copied, (std::vector<std::string>{"a(0).doc", "a.doc", "b.doc"}));

  // Removing a row through its frame's menu frees that frame only.
  QTreeWidgetItem* first = panel.List()->topLevelItem(0);
  panel.List()->setCurrentItem(first);
  TQXDocFrame* chosen = panel.SelectedFrame();
  ASSERT_NE(chosen, nullptr);
  QPointer<TQXDocFrame> gone(chosen);
  std::vector<QPointer<TQXDocFrame>> others;
  for (TQXDocFrame* f : panel.Kept())
    if (f != chosen) others.emplace_back(f);
  QAction* remove = chosen->FileMenu()->findChild<QAction*>("SD_pmFileDelete");
  ASSERT_NE(remove, nullptr);
  remove->trigger();
  fwtest::Pump(20);
  // The removed frame is freed through deferred deletion. The posted DeferredDelete events must be
  // sent before the QPointer reads null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  EXPECT_EQ(panel.Kept().size(), 2u);
  for (const auto& f : others) EXPECT_FALSE(f.isNull());
  EXPECT_EQ(panel.List()->topLevelItemCount(), 2);
  // Without a selected row no menu shows, and Clear frees the rest.
  panel.List()->clearSelection();
  EXPECT_EQ(panel.SelectedFrame(), nullptr);
  panel.tbClearTempClick();
  EXPECT_TRUE(panel.Kept().empty());
  EXPECT_EQ(panel.List()->topLevelItemCount(), 0);
}

}  // namespace
