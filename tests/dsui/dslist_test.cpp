// The data-source list: the rows and columns of each mode, the three sorts,
// info tips, and in the view clicks in and outside the check column, space
// at the pointer's place, read-only lists and the double click.
#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <algorithm>

#include "dsui/Qxdslist.h"
#include "dsui/Qxdslistview.h"
#include "dsui/Qxstateimages.h"
#include "tests/dsui/DsSettings.h"
#include "tests/support/QtTestSupport.h"
#include "winbase/Qttext.h"

namespace {

using fwtest::Entries;

class DSListView : public fwtest::DsSettings {};

std::vector<std::string> Rows(const QXDSList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.RowCount(); ++i) out.push_back(list.Entry(i)->Name + "|" + list.Entry(i)->Title);
  return out;
}

std::vector<int> Tags(const QXDSList& list) {
  std::vector<int> out;
  for (const QXDSListColumn& c : list.Columns()) out.push_back(c.tag);
  return out;
}

using Strings = std::vector<std::string>;

// What each mode lists: every source on the sources page; on the types
// pages no places source's types, no implicit type but QXMime's while it has
// Inside types, and in QXUniconv's own list no entry that is no type.
TEST_F(DSListView, RowsAndColumnsPerMode) {
  struct Case {
    bool with_inside;
    const char* name;
    int mode;
    Strings rows;
    std::vector<int> tags;
  } cases[] = {
      {true, "", kDslvModeSources,
       {"QXFiles|File system", "QXText|Plain text", "QXHtml|HTML documents", "QXMime|Parts of messages",
        "QXUniconv|Words of any file"},
       {kDslvCheck, 0, kDslvTitle, kDslvName}},
      {true, "", kDslvModeAllTypes,
       {"QXText|.TXT", "QXText|.LOG", "QXHtml|.HTM", "QXMime|.EML", "QXMime|.EMA", "QXUniconv|.BIN", "QXUniconv|ALL"},
       {kDslvCheck, 0, kDslvTitle, kDslvExt}},
      {false, "", kDslvModeAllTypes,
       {"QXText|.TXT", "QXText|.LOG", "QXHtml|.HTM", "QXMime|.EML", "QXUniconv|.BIN", "QXUniconv|ALL"},
       {kDslvCheck, 0, kDslvTitle, kDslvExt}},
      {true, "QXUniconv", kDslvModeSourceTypes, {"QXUniconv|.BIN"}, {kDslvCheck, 0, kDslvTitle, kDslvExt}},
      {true, "QXMime", kDslvModeSourceTypes, {"QXMime|.EML", "QXMime|.EMA"}, {kDslvCheck, 0, kDslvTitle, kDslvExt}},
      {true, "QXHtml", kDslvModeSourceTypes, {"QXHtml|.HTM", "QXHtml|.SHTML"}, {kDslvCheck, 0, kDslvTitle, kDslvExt}},
      {true, "QXFiles", kDslvModeSourceTypes, {}, {kDslvCheck, 0, kDslvTitle, kDslvExt}},
      {true, "QXNone", kDslvModeSourceTypes, {}, {kDslvCheck, 0, kDslvTitle, kDslvExt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.mode) + (c.with_inside ? " inside" : ""));
    WriteSettings(c.with_inside);
    QXDataSources config("");
    QXDSList list;
    list.Fill(c.name, &config, c.mode);
    EXPECT_EQ(Rows(list), c.rows);
    EXPECT_EQ(Tags(list), c.tags);
    EXPECT_EQ(list.Columns()[0].width, c.mode == kDslvModeAllTypes ? 20 : 0);
    EXPECT_EQ(list.HasCheckColumn(), c.mode == kDslvModeAllTypes);
    for (int i = 0; i < list.RowCount(); ++i) {
      const QXDSListRow& r = list.Row(i);
      ASSERT_EQ(r.texts.size(), list.Columns().size());
      EXPECT_EQ(r.check_image, c.mode == kDslvModeAllTypes ? kCheckOff : kCheckNone);
      EXPECT_EQ(r.texts[2], config.GetTypeName(r.entry->Title));
      if (c.mode == kDslvModeSources) {
        EXPECT_EQ(r.texts[3], r.entry->Name);
      } else {
        // The Ext column: the type, none for an entry that is no type.
        EXPECT_EQ(r.texts[3], r.entry->Title == "ALL" ? "" : r.entry->Title);
      }
      EXPECT_FALSE(r.icon.empty());
    }
  }
  // The column captions come from the language file.
  QXDataSources config("");
  QXDSList list;
  list.Fill("", &config, kDslvModeSources);
  EXPECT_EQ(list.Columns()[2].caption, LookupText("FDSProperties_dslvTitle"));
  EXPECT_EQ(list.Columns()[3].caption, LookupText("FDSProperties_dslvName"));
  EXPECT_FALSE(list.Columns()[2].caption.empty());
}

// The Title column sorts by type name (bytes, ascending); the check column
// puts the checked rows first; the icon column leaves the order as it is.
TEST_F(DSListView, ThreeSorts) {
  QXDataSources config("");
  QXDSList list;
  list.Fill("", &config, kDslvModeAllTypes);
  const Strings before = Rows(list);

  list.SortByColumn(1);
  EXPECT_EQ(Rows(list), before);

  QXObjects checked("Checked");
  checked.Add("QXUniconv", ".BIN");
  checked.Add("QXText", ".LOG");
  list.SetChecked(checked);
  list.SortByColumn(0);
  Strings rows = Rows(list);
  EXPECT_EQ(Strings(rows.begin(), rows.begin() + 2), (Strings{"QXText|.LOG", "QXUniconv|.BIN"}));
  // The others keep their order.
  Strings rest = before;
  rest.erase(std::remove_if(rest.begin(), rest.end(),
                            [](const std::string& r) { return r == "QXText|.LOG" || r == "QXUniconv|.BIN"; }),
             rest.end());
  EXPECT_EQ(Strings(rows.begin() + 2, rows.end()), rest);

  list.SortByColumn(2);
  Strings names;
  for (int i = 0; i < list.RowCount(); ++i) names.push_back(list.Row(i).texts[2]);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(list.RowCount(), static_cast<int>(before.size()));
}

// Tips: a source's description on the sources page, its title on a types
// page, from the language file first, else from its description file.
TEST_F(DSListView, InfoTips) {
  RegWriteList(kHKCU, fwtest::SettingsKey("DataSources"), {"QXText,0,Plain text", "QXOwn,0,Own"});
  RegWriteList(kHKCU, fwtest::SettingsKey("DataSources\\QXOwn"), {"QXOwn,0,.OWN"});
  QXDataSources config("");
  config.PluginFolder = env_.MakeDir("plugins");
  env_.WriteFile("plugins/QXOwn.txt", "TITLE=Own converter\r\nDESCRIPTION=Reads own files\r\n");
  QXDSList list;
  list.Fill("", &config, kDslvModeSources);
  ASSERT_EQ(list.RowCount(), 2);
  EXPECT_EQ(list.InfoTip(0), LookupText("QXText_DESCRIPTION"));
  EXPECT_FALSE(list.InfoTip(0).empty());
  EXPECT_EQ(list.InfoTip(1), "Reads own files");
  list.Fill("", &config, kDslvModeAllTypes);
  ASSERT_EQ(list.RowCount(), 3);
  EXPECT_EQ(list.InfoTip(0), LookupText("QXText_TITLE"));
  EXPECT_EQ(list.InfoTip(2), "Indexed by Own converter");
  EXPECT_EQ(list.InfoTip(7), "");
}

// A types list in a shown view.
struct ListInView {
  ListInView() : config("") {
    view.resize(500, 300);
    binding = std::make_unique<QXDSListView>(&view);
    binding->SetChangeNotification([this] { ++notified; });
    binding->Fill("", &config, kDslvModeAllTypes);
    view.show();
    exposed = QTest::qWaitForWindowExposed(&view);
  }
  QPoint At(int row, int x) {
    const QRect r = view.visualRect(view.model()->index(row, 0));
    return QPoint(x, r.center().y());
  }
  void Click(int row, int x) { QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, At(row, x)); }
  void Space(int row, int pointer_x) {
    view.setCurrentIndex(view.model()->index(row, 0));
    QCursor::setPos(view.viewport()->mapToGlobal(At(row, pointer_x)));
    QTest::keyClick(&view, Qt::Key_Space);
  }
  bool Checked(int row) { return binding->Rules().Row(row).checked; }

  QXDataSources config;
  QTreeView view;
  std::unique_ptr<QXDSListView> binding;
  int notified = 0;
  bool exposed = false;
};

// A click flips the mark only inside the check column; space acts as a click
// at the pointer's place; a read-only list does not flip at all.
TEST_F(DSListView, ClicksAndSpaceInAndOutsideTheCheckColumn) {
  ListInView l;
  ASSERT_TRUE(l.exposed);
  ASSERT_EQ(l.binding->CheckColumnEdge(), 20);
  EXPECT_EQ(l.binding->GetSelectedData(), l.binding->Rules().Entry(0));  // the first row is selected

  l.Click(1, 150);
  EXPECT_FALSE(l.Checked(1));
  EXPECT_EQ(l.binding->SelectedRow(), 1);
  EXPECT_EQ(l.notified, 0);

  l.Click(1, 8);
  EXPECT_TRUE(l.Checked(1));
  EXPECT_TRUE(l.binding->IsChanged());
  EXPECT_EQ(l.notified, 1);
  EXPECT_EQ(l.view.model()->data(l.view.model()->index(1, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(Entries(l.binding->GetChecked()), (std::vector<std::string>{"QXText|.LOG"}));
  EXPECT_FALSE(l.binding->IsChanged());

  l.Space(2, 150);
  EXPECT_FALSE(l.Checked(2));
  l.Space(2, 8);
  EXPECT_TRUE(l.Checked(2));
  EXPECT_EQ(l.notified, 2);

  l.binding->SetReadOnly(true);
  l.Click(1, 8);
  l.Space(2, 8);
  EXPECT_TRUE(l.Checked(1));
  EXPECT_TRUE(l.Checked(2));
  EXPECT_EQ(l.notified, 2);
  // A read-only list shows its marks as such.
  QXObjects marks("M");
  marks.Add("QXText", ".TXT");
  l.binding->SetChecked(marks);
  EXPECT_EQ(l.view.model()->data(l.view.model()->index(0, 0), kStateImageRole).toInt(), kCheckOnReadOnly);
  EXPECT_FALSE(l.Checked(1));
}

// Sorting by a column keeps the selected entry selected; a double click runs
// the first action of the view's popup menu.
TEST_F(DSListView, HeaderSortsAndDoubleClickRunsTheFirstAction) {
  ListInView l;
  l.view.setCurrentIndex(l.view.model()->index(3, 0));
  const QXObject* selected = l.binding->GetSelectedData();
  l.view.header()->sectionClicked(2);
  EXPECT_EQ(l.binding->GetSelectedData(), selected);
  Strings names;
  for (int i = 0; i < l.binding->Rules().RowCount(); ++i) names.push_back(l.binding->Rules().Row(i).texts[2]);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  int info = 0, props = 0;
  QAction a("Info", &l.view), b("Properties", &l.view);
  l.view.addAction(&a);
  l.view.addAction(&b);
  QObject::connect(&a, &QAction::triggered, [&] { ++info; });
  QObject::connect(&b, &QAction::triggered, [&] { ++props; });
  QTest::mouseDClick(l.view.viewport(), Qt::LeftButton, {}, l.At(0, 150));
  EXPECT_EQ(info, 1);
  EXPECT_EQ(props, 0);
}

// A view destroyed before its binding (a window closed with its children):
// the binding outlives it quietly and works on without one.
TEST_F(DSListView, AViewDestroyedFirst) {
  QXDataSources config("");
  auto* window = new QWidget();
  auto* view = new QTreeView(window);
  QXDSListView binding(view);
  binding.Fill("", &config, kDslvModeAllTypes);
  window->show();
  delete window;
  EXPECT_EQ(binding.View(), nullptr);
  EXPECT_EQ(binding.GetSelectedData(), nullptr);
  binding.Fill("", &config, kDslvModeSources);
  EXPECT_EQ(binding.Rules().RowCount(), 5);
}

}  // namespace
