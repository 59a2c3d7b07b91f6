/*
 * Checks QXObject and its list classes. It covers the starting values of each constructor, what
 * copying and Assign keep, status messages shown through the message interface, lookup, ownership
 * and deletion in the lists, merging plain name and title entries, and storing a list in an INI
 * file and in the registry. Tracked counts destructor calls through a shared counter, so a test
 * can see which items a list deletes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxobject.h"
#include "core/Qxreg.h"
#include "core/Qxstatus.h"
#include "tests/support/TestEnv.h"

namespace {

// Counts its destructions, to see which destructor a list runs.
struct Tracked : QXObject {
  // deaths_ points to a counter owned by the test, which must outlive every Tracked built with it.
  explicit Tracked(const std::string& name, int* deaths) : QXObject(name), deaths_(deaths) {}
  ~Tracked() override { ++*deaths_; }
  int* deaths_;
};

struct Entry {
  std::string name;
  int flags;
  std::string title;
  bool operator==(const Entry& o) const { return name == o.name && flags == o.flags && title == o.title; }
};

void PrintTo(const Entry& e, std::ostream* os) { *os << e.name << "," << e.flags << "," << e.title; }

std::vector<Entry> Entries(const QXObjects& l) {
  std::vector<Entry> r;
  for (const QXObject* o : l) r.push_back({o->Name, o->Flags, o->Title});
  return r;
}

}  // namespace

TEST(Objects, ConstructorsStartAtTheCommonValues) {
  // Whichever constructor is used, Status starts at 1 and Title is empty.
  const QXObject a, b("n"), c(7, "n"), d("n", 3);
  for (const QXObject* o : {&a, &b, &c, &d}) {
    EXPECT_EQ(o->Status, 1);
    EXPECT_TRUE(o->Title.empty());
  }
  EXPECT_EQ(c.ID, 7);
  EXPECT_EQ(d.Flags, 3);
  QXObject src(5, "name");
  src.Title = "t";
  src.Flags = 9;
  src.Status = 0;
  // A copy gets ID 0 and Status 1 but takes Name, Title and Flags. Assign later keeps the target's
  // own ID and Status.
  const QXObject copy(src);
  EXPECT_EQ(copy.ID, 0);
  EXPECT_EQ(copy.Status, 1);
  EXPECT_EQ(copy.Name, "name");
  EXPECT_EQ(copy.Title, "t");
  EXPECT_EQ(copy.Flags, 9);
  QXObject target(3, "x");
  target.Status = 4;
  target.Assign(src);
  EXPECT_EQ(target.ID, 3);
  EXPECT_EQ(target.Status, 4);
  EXPECT_EQ(target.Name, "name");
  EXPECT_EQ(QXObjAdapter().Status, 1);
  EXPECT_EQ(QXObjects("L").Status, 1);
}

TEST(Objects, SetStatusShowsItsMessageThroughTheMessageInterface) {
  fwtest::RecordingUi ui;
  QXObject o;
  // Status 0 shows nothing. A failure status with a message shows one box captioned "Error", with
  // buttons 0.
  o.SetStatus(0);
  EXPECT_TRUE(ui.boxes.empty());
  o.SetStatus(kStatusFileError, "Can't open file x");
  EXPECT_EQ(o.Status, kStatusFileError);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "Error");
  EXPECT_EQ(ui.boxes[0].text, "Can't open file x");
  EXPECT_EQ(ui.boxes[0].buttons, 0);
}

TEST(Objects, ListsFindAndIndex) {
  QXObjAdapter l;
  auto* first = new QXObject(1, "abc");
  l.Add(new QXObject(2, "ABC"));
  // Find compares names with case, so "ABC" does not match, and it returns the first match among
  // equal names. Add returns the new item's index.
  EXPECT_EQ(l.Find("abc"), nullptr);
  EXPECT_EQ(l.Add(first), 1);
  l.Add(new QXObject(1, "abc"));
  EXPECT_EQ(l.Find("abc"), first);
  EXPECT_EQ(l.FindByID(1), first);
  EXPECT_EQ(l.FindByID(9), nullptr);
  // An index out of range gives nullptr from Items and is ignored by Delete.
  EXPECT_EQ(l.Items(l.Count()), nullptr);
  EXPECT_EQ(l.Items(-1), nullptr);
  l.Delete(l.Count());
  l.Delete(-1);
  EXPECT_EQ(l.Count(), 3);
  l.Delete(0);
  EXPECT_EQ(l.Items(0), first);  // later items shift down
}

// Remove detaches an item without destroying it; Delete and the list's own destruction destroy
// items. Here "a" dies at Delete(0) and "b" when l goes, making 2. Clear on the typed list then
// destroys both kept and c, making 4.
TEST(Objects, OwnershipRemoveAndDestructors) {
  int deaths = 0;
  auto* kept = new Tracked("kept", &deaths);
  {
    // Even the untyped list destroys its items through their own destructor.
    QXObjAdapter l;
    l.Add(new Tracked("a", &deaths));
    l.Add(kept);
    l.Add(new Tracked("b", &deaths));
    l.Remove(kept);
    l.Remove(kept);  // not in the list any more: nothing
    EXPECT_EQ(l.Count(), 2);
    l.Delete(0);
    EXPECT_EQ(deaths, 1);
  }
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(kept->Name, "kept");  // the removed item lives on
  {
    QXClassAdapter<Tracked> typed;
    typed.Add(kept);
    typed.Add(new Tracked("c", &deaths));
    EXPECT_EQ(typed.Find("c")->deaths_, &deaths);
    typed.Clear();
    EXPECT_EQ(typed.Count(), 0);
  }
  EXPECT_EQ(deaths, 4);
}

// AddMissing skips "c" because its title "A" is already present. FindByValue matches titles with
// case.
TEST(Objects, PlainEntriesCopyAndMerge) {
  QXObjects src("S");
  src.Add("a", "A");
  src.Add("b", "B")->Flags = 2;
  src.Add("c", "A");
  QXObjects dst;
  dst.AddMissing(src);
  EXPECT_EQ(Entries(dst), (std::vector<Entry>{{"a", 0, "A"}, {"b", 2, "B"}}));
  EXPECT_EQ(dst.FindByValue("B")->Name, "b");
  EXPECT_EQ(dst.FindByValue("b"), nullptr);
  // Assigning a list to itself, or adding its missing entries to itself, leaves its three entries
  // as they are.
  dst.Assign(src);
  EXPECT_EQ(Entries(dst), Entries(src));
  dst.Assign(dst);
  EXPECT_EQ(dst.Count(), 3);
  dst.AddMissing(dst);
  EXPECT_EQ(dst.Count(), 3);
}

TEST(Objects, IniAndRegistryStorage) {
  fwtest::TestEnv env(false);
  AppVendor = "V";
  AppName = "P";
  AppVersion = "1";
  const std::string ini = env.Path("l.ini");
  // Lines read as Name, Flags, Title, and the title keeps any further commas. The line with an
  // empty name is skipped, giving 4 of 5. Non-numeric flags read as 0.
  IniWriteList(ini, "Types", {"/data/a,b", "Mail,3,Inbox,Sent", "Web", ",1,x", "Zip,abc,y"});
  QXObjects l("Types");
  EXPECT_EQ(l.LoadFromIni(ini), 4);
  const std::vector<Entry> want = {{"/data/a,b", 0, ""}, {"Mail", 3, "Inbox,Sent"}, {"Web", 0, ""}, {"Zip", 0, "y"}};
  EXPECT_EQ(Entries(l), want);
  // A missing file adds nothing; the return value is the list's count, still 4.
  EXPECT_EQ(l.LoadFromIni(env.Path("none.ini")), 4);

  l.Add("Flagged", "")->Flags = 5;
  EXPECT_EQ(l.SaveToIni(ini), 5);
  QXStrings stored;
  IniReadList(ini, "Types", stored);
  // Entries are written back in the forms listed, including "Web" alone and "Flagged,5," with its
  // empty title.
  EXPECT_EQ(stored, (QXStrings{"/data/a,b", "Mail,3,Inbox,Sent", "Web", "Zip,0,y", "Flagged,5,"}));
  QXObjects again("Types");
  again.LoadFromIni(ini);
  EXPECT_EQ(Entries(again), Entries(l));

  EXPECT_EQ(l.SaveToRegistry(kHKCU), 5);
  stored.clear();
  // The key is built from vendor, product, version and the list's name. In the registry, "Web" is
  // stored as "Web,0,".
  RegReadList(kHKCU, "SOFTWARE\\V\\P\\1\\Types", stored);
  EXPECT_EQ(stored[2], "Web,0,");
  QXObjects reg("Types");
  EXPECT_EQ(reg.LoadFromRegistry(kHKCU), 5);
  EXPECT_EQ(stored[0], "/data/a,b");  // a path is read whole, so it is written alone
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(reg.Items(i)->Name, l.Items(i)->Name);
    EXPECT_EQ(reg.Items(i)->Flags, l.Items(i)->Flags);
    EXPECT_EQ(reg.Items(i)->Title, l.Items(i)->Title);
  }
  // A list with no key reads nothing and returns 0.
  EXPECT_EQ(QXObjects("Missing").LoadFromRegistry(kHKCU), 0);
}
