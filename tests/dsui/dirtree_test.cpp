// The folder tree of zone places, through the kernel and the file-system
// source over a temporary folder: records mark their folders (two levels
// loaded per expansion), places that cannot be reached stay in their lists,
// network records find their server, clicks follow the lists and the locked
// records, stops and pumped events during a load, names that look like
// command words or are no UTF-8, and a source whose paths use "\".
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataSources/QXComDS4/QXNetwork.h"
#include "DataSources/framework/QXComDataSource.h"
#include "core/Qxapp.h"
#include "core/Qxdatasource.h"
#include "core/Qxfiletypes.h"
#include "core/Qxkernel.h"
#include "core/Qxreg.h"
#include "platform/netbrowse.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "dsui/Qxdirtree.h"
#include "dsui/Qxdirtreeview.h"
#include "shell/Qxuihost.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

// A network whose levels and shares the test sets.
class ScriptedNetwork final : public plat::netbrowse::Browser {
 public:
  bool Enumerate(const std::string& name, bool as_provider, std::vector<std::string>& names) override {
    names.clear();
    const auto it = levels.find({name, as_provider});
    if (it == levels.end()) return false;
    names = it->second;
    return true;
  }
  bool IsOnShare(const std::string& path) override {
    for (const std::string& s : shares)
      if (plat::path::IsInside(path, s)) return true;
    return false;
  }
  std::map<std::pair<std::string, bool>, std::vector<std::string>> levels;
  std::vector<std::string> shares;
};
ScriptedNetwork g_net;

// A places source whose paths use "\": Store, Store\Inbox, Store\Inbox\Sub.
class FakeStore final : public QXComDataSource<QXDescDataSource> {
 public:
  FakeStore() : QXComDataSource(DS_TREEVIEW | DS_PERSISTENT) {
    Source.SetSelectHandler<FakeStore, &FakeStore::Select>(this);
  }
  int32_t Select(QXDataSet*) {
    const std::string name = Source.RequestText;
    auto row = [&](const std::string& desc) {
      Source.AddRowField("Desc", desc);
      Source.AddRowField("Type", "DIRECTORY");
      Source.AddRowField("Data1", "");
    };
    if (Source.RequestType == "ROOT" && name.empty()) row("Store");
    else if (name == "Store") row("Inbox");
    else if (name == "Store\\Inbox") row("Sub");
    Source.Done = true;
    return 1;
  }
};

std::string Key(const std::string& list) { return AppRegistryPath() + "\\" + list; }

class DirTreeView : public ::testing::Test {
 protected:
  void SetUp() override {
    StopRequested = false;
    RegisterBuiltinSource("QXNetwork", [] { return static_cast<IQXDataSource*>(new QXNetworkImpl(g_net)); },
                          [](IQXDataSource* o) { o->Release(); });
    RegisterBuiltinSource("QXFakeStore", [] { return static_cast<IQXDataSource*>(new FakeStore()); },
                          [](IQXDataSource* o) { o->Release(); });
    g_net.levels.clear();
    g_net.shares.clear();
    env_.WriteFile("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    docs_ = env_.MakeDir("home/Docs");
    dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm_.get();
    // The settings: the file system, the network, the fake store and a
    // converter (no places).
    RegWriteList(kHKCU, Key("DataSources"),
                 {"QXFiles,2,File system", "QXNetwork,2,Network", "QXFakeStore,2,Store", "QXText,0,Text"});
  }
  void TearDown() override {
    tree_.reset();
    TheDataModule = nullptr;
    dm_.reset();
    StopRequested = false;
  }

  QXDirTree& Tree() {
    if (!tree_) tree_ = std::make_unique<QXDirTree>(dm_.get());
    return *tree_;
  }
  bool Load(int mode, bool network_only = false) { return Tree().Load("Z", &include_, network_only, mode, &exclude_); }

  // The loaded node whose path is path (of source), or null.
  QXDirNode* Find(const std::string& path, const std::string& source = kFilesSource, QXDirNode* from = nullptr) {
    if (!from) from = Tree().Top();
    if (!from) return nullptr;
    for (auto& c : from->children) {
      if (c->source == source && Tree().GetNodePath(c.get()) == path) return c.get();
      if (QXDirNode* n = Find(path, source, c.get())) return n;
    }
    return nullptr;
  }
  int State(const std::string& path, const std::string& source = kFilesSource) {
    QXDirNode* n = Find(path, source);
    return n ? n->state : -100;
  }
  std::vector<std::string> Titles(const QXRecBlock& list) {
    std::vector<std::string> out;
    for (const QXRecString* r : list) out.push_back(r->Name + "|" + r->Title);
    return out;
  }

  fwtest::TestEnv env_;
  std::string docs_;
  std::unique_ptr<QXDataModule> dm_;
  std::unique_ptr<QXDirTree> tree_;
  QXRecBlock include_{"DescInclude"}, exclude_{"DescExclude"};
};

// An include record marks its folder and all below it; the folders on the
// way are expanded but stay unmarked. The record starts at the root whose
// path is its longest leading part (a mount point "(X)").
TEST_F(DirTreeView, AnIncludeRecordExpandsItsWayAndMarksItsFolder) {
  const std::string data = env_.MakeDir("data/Data");
  env_.MakeDir("data/Data/Mail/Sub");
  env_.MakeDir("data/Data/Other");
  const std::string mail = plat::path::Join(data, "Mail");
  include_.AddDefinition(0, 0, 0, kFilesSource, mail);
  ASSERT_TRUE(Load(2));
  EXPECT_TRUE(Tree().Loaded);
  EXPECT_EQ(State(mail), kNodeOn);
  EXPECT_EQ(State(plat::path::Join(mail, "Sub")), kNodeOn);
  EXPECT_EQ(State(data), kNodeOff);
  EXPECT_EQ(State(plat::path::Join(data, "Other")), kNodeOff);
  // The root it went through: the mount point that is the longest leading
  // part of the record's path.
  std::string longest;
  for (const auto& m : plat::path::Mounts())
    if ((mail.rfind(m.point + "/", 0) == 0 || m.point == "/") && m.point.size() > longest.size()) longest = m.point;
  QXDirNode* root = Find(longest);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "(" + longest + ")");
  EXPECT_EQ(root->parent, Tree().Top());
  EXPECT_TRUE(root->expanded);
  EXPECT_EQ(Titles(include_), std::vector<std::string>{"QXFiles|" + mail});
  EXPECT_EQ(Tree().Top()->name, "Z");
}

// An exclude record below an included folder unmarks it and leaves its
// siblings marked; folders loaded later take their parent's mark unless
// excluded.
TEST_F(DirTreeView, AnExcludeBelowAnIncludeUnmarksOnlyItself) {
  env_.MakeDir("home/Docs/Data/Mail/Deep/Deeper/Deepest");
  env_.MakeDir("home/Docs/Data/Other/Deep/X/Y");
  include_.AddDefinition(0, 0, 0, kFilesSource, "Docs/Data");
  exclude_.AddDefinition(0, 0, 0, kFilesSource, "Docs/Data/Mail");
  ASSERT_TRUE(Load(2));
  EXPECT_EQ(State("Docs"), kNodeOff);
  EXPECT_EQ(State("Docs/Data"), kNodeOn);
  EXPECT_EQ(State("Docs/Data/Mail"), kNodeOff);
  EXPECT_EQ(State("Docs/Data/Mail/Deep/Deeper"), kNodeOff);
  EXPECT_EQ(State("Docs/Data/Other"), kNodeOn);
  EXPECT_EQ(State("Docs/Data/Other/Deep"), kNodeOn);
  // Reaching a folder loads two levels below it, no more.
  EXPECT_EQ(Find("Docs/Data/Mail/Deep/Deeper/Deepest"), nullptr);
  EXPECT_EQ(Find("Docs/Data/Other/Deep/X"), nullptr);
  // Folders loaded later take their parent's mark.
  ASSERT_TRUE(Tree().ExpandNode(Find("Docs/Data/Mail/Deep")));
  EXPECT_EQ(State("Docs/Data/Mail/Deep/Deeper/Deepest"), kNodeOff);
  ASSERT_TRUE(Tree().ExpandNode(Find("Docs/Data/Other/Deep")));
  EXPECT_EQ(State("Docs/Data/Other/Deep/X"), kNodeOn);
  EXPECT_EQ(State("Docs/Data/Other/Deep/X/Y"), kNodeOn);
}

// A record whose place cannot be reached now (gone, or under a hidden folder
// the source never lists) stays in its list, shows under the top node as its
// path with its list's mark, and a click removes it like any record.
TEST_F(DirTreeView, PlacesThatCannotBeReachedStayInTheirLists) {
  env_.MakeDir("home/Docs/.hidden/a");
  include_.AddDefinition(0, 0, 0, kFilesSource, "Docs/Gone/X");
  include_.AddDefinition(0, 0, 0, kFilesSource, "Docs/.hidden/a");
  exclude_.AddDefinition(0, 0, 0, kFilesSource, "/no/such/place");
  ASSERT_TRUE(Load(3));
  EXPECT_EQ(include_.Count(), 2);
  EXPECT_EQ(exclude_.Count(), 1);
  struct Case {
    const char* path;
    int state;
  } cases[] = {{"Docs/Gone/X", kNodeOn}, {"Docs/.hidden/a", kNodeOn}, {"/no/such/place", kNodeOff}};
  for (const Case& c : cases) {
    QXDirNode* n = Find(c.path);
    ASSERT_NE(n, nullptr) << c.path;
    EXPECT_TRUE(n->missing);
    EXPECT_EQ(n->parent, Tree().Top());
    EXPECT_EQ(n->state, c.state) << c.path;
  }
  // Mode 3: the records present at load are locked.
  EXPECT_TRUE(Tree().Click(Find("Docs/Gone/X")));
  EXPECT_EQ(include_.Count(), 2);
  EXPECT_NE(Find("Docs/Gone/X"), nullptr);
  // Mode 2: a click removes the record and its place.
  ASSERT_TRUE(Load(2));
  EXPECT_TRUE(Tree().Click(Find("Docs/Gone/X")));
  EXPECT_EQ(Titles(include_), std::vector<std::string>{"QXFiles|Docs/.hidden/a"});
  EXPECT_EQ(Find("Docs/Gone/X"), nullptr);
  EXPECT_TRUE(Tree().Changed);
  EXPECT_TRUE(Tree().Click(Find("/no/such/place")));
  EXPECT_EQ(exclude_.Count(), 0);
  // A new load shows the lists' own places only.
  ASSERT_TRUE(Load(2));
  EXPECT_EQ(Find("/no/such/place"), nullptr);
  EXPECT_NE(Find("Docs/.hidden/a"), nullptr);
}

// A folder on a share that no root shows: its server "//host" is added under
// the top node with the server icon, the share below it, and the folder is
// marked. Unticked and ticked again, the record has the same path.
TEST_F(DirTreeView, ANetworkRecordAddsItsServer) {
  const std::string share = env_.MakeDir("mnt/share");
  env_.MakeDir("mnt/share/Dir/Sub");
  g_net.levels[{"", true}] = {"SMB"};
  g_net.levels[{"SMB", true}] = {};
  g_net.levels[{"SMB", false}] = {"//srv"};
  g_net.levels[{"//srv", false}] = {share};
  g_net.shares = {share};
  const std::string dir = plat::path::Join(share, "Dir");
  include_.AddDefinition(0, 0, 0, kNetworkSource, dir);
  ASSERT_TRUE(Load(2));
  QXDirNode* server = nullptr;
  for (auto& c : Tree().Top()->children)
    if (c->name == "//srv") server = c.get();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->state, kNodeRoot);
  EXPECT_EQ(server->source, kNetworkSource);
  EXPECT_EQ(server->icon, Shell32IconLocation(15));
  EXPECT_EQ(Tree().GetNodePath(server), "//srv");
  QXDirNode* share_node = Find(share, kNetworkSource);
  ASSERT_NE(share_node, nullptr);
  EXPECT_EQ(share_node->parent, server);
  EXPECT_EQ(State(dir, kNetworkSource), kNodeOn);
  EXPECT_EQ(State(plat::path::Join(dir, "Sub"), kNetworkSource), kNodeOn);
  EXPECT_EQ(share_node->state, kNodeOff);

  ASSERT_TRUE(Tree().Click(Find(dir, kNetworkSource)));
  EXPECT_EQ(include_.Count(), 0);
  ASSERT_TRUE(Tree().Click(Find(dir, kNetworkSource)));
  EXPECT_EQ(Titles(include_), std::vector<std::string>{"QXNetwork|" + dir});
}

// With the network-only flag the roots are the network's; without it, every
// other places source's.
TEST_F(DirTreeView, NetworkOnlyShowsTheNetworksRoots) {
  g_net.levels[{"", true}] = {"SMB", "NFS"};
  ASSERT_TRUE(Load(2, true));
  std::vector<std::string> roots;
  for (auto& c : Tree().Top()->children) roots.push_back(c->source + ":" + c->name);
  EXPECT_EQ(roots, (std::vector<std::string>{"QXNetwork:NFS", "QXNetwork:SMB"}));
  tree_.reset();
  ASSERT_TRUE(Load(2, false));
  bool docs = false, store = false;
  for (auto& c : Tree().Top()->children) {
    EXPECT_NE(c->source, kNetworkSource) << c->name;
    docs = docs || (c->source == kFilesSource && c->name == "Docs");
    store = store || (c->source == "QXFakeStore" && c->name == "Store");
  }
  EXPECT_TRUE(docs);
  EXPECT_TRUE(store);
}

// Loading twice in mode 0 with the same zone name does nothing the second
// time; another zone name loads.
TEST_F(DirTreeView, LoadingTwiceInModeZeroDoesNothingTheSecondTime) {
  env_.MakeDir("home/Docs/A");
  ASSERT_TRUE(Load(0));
  include_.AddDefinition(0, 0, 0, kFilesSource, "Docs/A");
  ASSERT_TRUE(Load(0));
  EXPECT_EQ(State("Docs/A"), -100);  // not even expanded
  ASSERT_TRUE(Tree().Load("Other", &include_, false, 0, &exclude_));
  EXPECT_EQ(State("Docs/A"), kNodeOn);
  EXPECT_EQ(Tree().Top()->name, "Other");
}

// A click on a mark, by the node's mark and where its path stands in the
// lists, with the record at a locked index (present at load) or not.
TEST_F(DirTreeView, ClicksFollowTheListsAndTheLockedRecords) {
  env_.MakeDir("home/Docs/A/B");
  ASSERT_TRUE(Load(3));
  ASSERT_TRUE(Tree().ExpandNode(Find("Docs")));
  QXDirNode* a = Find("Docs/A");
  ASSERT_NE(a, nullptr);
  enum Where { kInclude, kExclude, kNeither };
  struct Case {
    int state;
    Where where;
    bool locked;
    // Expected afterwards: the mark, the lists' records of A.
    int state_after;
    int include_after, exclude_after;
  } cases[] = {
      {kNodeOff, kInclude, false, kNodeOff, 1, 0}, {kNodeOff, kInclude, true, kNodeOff, 1, 0},
      {kNodeOff, kExclude, false, kNodeOn, 0, 0},  {kNodeOff, kExclude, true, kNodeOff, 0, 1},
      {kNodeOff, kNeither, false, kNodeOn, 1, 0},  {kNodeOff, kNeither, true, kNodeOn, 1, 0},
      {kNodeOn, kInclude, false, kNodeOff, 0, 0},  {kNodeOn, kInclude, true, kNodeOn, 1, 0},
      {kNodeOn, kExclude, false, kNodeOn, 0, 1},   {kNodeOn, kExclude, true, kNodeOn, 0, 1},
      {kNodeOn, kNeither, false, kNodeOff, 0, 1},  {kNodeOn, kNeither, true, kNodeOff, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.where) + " " + std::to_string(c.locked));
    // Another place first in each list; A's record after it, at index 1,
    // locked when the lock covers two records.
    include_.Clear();
    exclude_.Clear();
    include_.AddDefinition(0, 0, 0, kFilesSource, "/elsewhere");
    exclude_.AddDefinition(0, 0, 0, kFilesSource, "/elsewhere");
    if (c.where == kInclude) include_.AddDefinition(0, 0, 0, kFilesSource, "Docs/A");
    if (c.where == kExclude) exclude_.AddDefinition(0, 0, 0, kFilesSource, "Docs/A");
    Tree().LockedInclude = Tree().LockedExclude = c.locked ? 2 : 1;
    a->state = c.state;
    for (auto& child : a->children) child->state = c.state;
    Tree().Changed = false;
    ASSERT_TRUE(Tree().Click(a));
    EXPECT_EQ(a->state, c.state_after);
    EXPECT_EQ(a->children.front()->state, c.state_after);  // B follows A
    EXPECT_EQ(FindDescriptor(include_, kFilesSource, "Docs/A") >= 0 ? 1 : 0, c.include_after);
    EXPECT_EQ(FindDescriptor(exclude_, kFilesSource, "Docs/A") >= 0 ? 1 : 0, c.exclude_after);
    EXPECT_EQ(Tree().Changed, c.state != c.state_after);
    EXPECT_EQ(include_.Items(0)->Title, "/elsewhere");
    EXPECT_EQ(exclude_.Items(0)->Title, "/elsewhere");
  }
  // Mode 3 as the wizard uses it for an existing zone: a folder included
  // at load stays; one ticked during this visit can be unticked again.
  include_.Clear();
  exclude_.Clear();
  env_.MakeDir("home/Docs/C");
  include_.AddDefinition(0, 0, 0, kFilesSource, "Docs/A");
  tree_.reset();
  ASSERT_TRUE(Load(3));
  ASSERT_TRUE(Tree().Click(Find("Docs/A")));
  EXPECT_EQ(State("Docs/A"), kNodeOn);
  EXPECT_FALSE(Tree().Changed);
  ASSERT_TRUE(Tree().Click(Find("Docs/C")));
  EXPECT_EQ(State("Docs/C"), kNodeOn);
  ASSERT_TRUE(Tree().Click(Find("Docs/C")));
  EXPECT_EQ(State("Docs/C"), kNodeOff);
  EXPECT_EQ(Titles(include_), std::vector<std::string>{"QXFiles|Docs/A"});
  EXPECT_EQ(exclude_.Count(), 0);

  // Without mode bit 1 clicks change nothing.
  include_.Clear();
  tree_.reset();
  ASSERT_TRUE(Load(0));
  ASSERT_TRUE(Tree().ExpandNode(Find("Docs")));
  EXPECT_FALSE(Tree().Click(Find("Docs/A")));
  EXPECT_EQ(include_.Count(), 0);
}

// A folder with a record of its own keeps its mark when its parent's mark
// changes: unticking the parent leaves the separately included sub-folder
// ticked (it stays in the zone), ticking it leaves an excluded one unticked;
// folders loaded later below it follow it.
TEST_F(DirTreeView, ASubFolderWithItsOwnRecordKeepsItsMark) {
  env_.MakeDir("home/Docs/P/In/Deep/Deeper/Deepest");
  env_.MakeDir("home/Docs/P/Out/Deep");
  env_.MakeDir("home/Docs/P/Plain");
  include_.AddDefinition(0, 0, 0, kFilesSource, "Docs/P");
  include_.AddDefinition(0, 0, 0, kFilesSource, "Docs/P/In");
  ASSERT_TRUE(Load(2));
  ASSERT_TRUE(Tree().Click(Find("Docs/P")));
  EXPECT_EQ(Titles(include_), std::vector<std::string>{"QXFiles|Docs/P/In"});
  EXPECT_EQ(State("Docs/P"), kNodeOff);
  EXPECT_EQ(State("Docs/P/Plain"), kNodeOff);
  EXPECT_EQ(State("Docs/P/In"), kNodeOn) << "still in the zone";
  EXPECT_EQ(State("Docs/P/In/Deep"), kNodeOn);
  ASSERT_TRUE(Tree().ExpandNode(Find("Docs/P/In/Deep")));
  EXPECT_EQ(State("Docs/P/In/Deep/Deeper/Deepest"), kNodeOn);
  // Excluded below, then the parent ticked again.
  ASSERT_TRUE(Tree().Click(Find("Docs/P")));
  ASSERT_TRUE(Tree().Click(Find("Docs/P/Out")));
  EXPECT_EQ(Titles(exclude_), std::vector<std::string>{"QXFiles|Docs/P/Out"});
  ASSERT_TRUE(Tree().Click(Find("Docs/P")));
  ASSERT_TRUE(Tree().Click(Find("Docs/P")));
  EXPECT_EQ(State("Docs/P"), kNodeOn);
  EXPECT_EQ(State("Docs/P/Plain"), kNodeOn);
  EXPECT_EQ(State("Docs/P/Out"), kNodeOff) << "still out of the zone";
  EXPECT_EQ(State("Docs/P/Out/Deep"), kNodeOff);
}

// The documents folder is one place whether a record names it by its root
// ("Docs") or by its whole path: both nodes show the record's mark, a click
// on either changes that one record, and ticking one never adds a second.
TEST_F(DirTreeView, TheDocumentsRootAndItsWholePathAreOnePlace) {
  env_.MakeDir("home/Docs/A");
  include_.AddDefinition(0, 0, 0, kFilesSource, docs_);
  ASSERT_TRUE(Load(2));
  EXPECT_EQ(State("Docs"), kNodeOn) << "the documents root";
  EXPECT_EQ(State(docs_), kNodeOn);
  EXPECT_EQ(State("Docs/A"), kNodeOn);
  ASSERT_TRUE(Tree().Click(Find("Docs")));
  EXPECT_EQ(include_.Count(), 0);
  EXPECT_EQ(State("Docs"), kNodeOff);
  EXPECT_EQ(State(docs_), kNodeOff);
  ASSERT_TRUE(Tree().Click(Find(docs_)));
  ASSERT_TRUE(Tree().Click(Find("Docs")));  // the same place: the record goes again
  EXPECT_EQ(include_.Count(), 0);
  ASSERT_TRUE(Tree().Click(Find("Docs")));
  EXPECT_EQ(Titles(include_), std::vector<std::string>{"QXFiles|Docs"});
  EXPECT_EQ(State(docs_), kNodeOn);
  EXPECT_EQ(FindDescriptor(include_, kFilesSource, docs_ + "/"), 0);
  EXPECT_EQ(FindDescriptor(include_, kFilesSource, docs_ + "/A"), -1);
  EXPECT_EQ(OtherPlaceForm(kFilesSource, docs_ + "/A"), "Docs/A");
  EXPECT_EQ(OtherPlaceForm(kFilesSource, "Docs/A"), docs_ + "/A");
  EXPECT_EQ(OtherPlaceForm(kFilesSource, "/elsewhere"), "");
  EXPECT_EQ(OtherPlaceForm(kNetworkSource, docs_), "");
}

// In the view: a click on a node's mark acts on that node and leaves the
// selection where it was; a click on its text selects it and marks nothing;
// a double click loads below the node.
TEST_F(DirTreeView, AClickOnAMarkActsOnTheNodeUnderThePointer) {
  env_.MakeDir("home/Docs/A/x/y");
  env_.MakeDir("home/Docs/B");
  QTreeView view;
  view.resize(400, 400);
  QXDirTreeView binding(&view, dm_.get());
  ASSERT_TRUE(binding.Load("Z", &include_, false, 2, &exclude_));
  view.show();
  QXDirTree& rules = binding.Rules();
  QXDirNode* docs = nullptr;
  for (auto& c : rules.Top()->children)
    if (c->name == "Docs") docs = c.get();
  ASSERT_NE(docs, nullptr);
  view.expand(binding.Model()->IndexOf(rules.Top()));
  view.expand(binding.Model()->IndexOf(docs));  // loads A and B through the view's signal
  ASSERT_EQ(docs->children.size(), 2u);
  QXDirNode* a = docs->children[0].get();
  QXDirNode* b = docs->children[1].get();
  view.setCurrentIndex(binding.Model()->IndexOf(a));
  view.scrollTo(binding.Model()->IndexOf(b));
  const QRect mark = binding.StateImageRect(b);
  ASSERT_FALSE(mark.isEmpty());
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, mark.center());
  EXPECT_EQ(b->state, kNodeOn);
  EXPECT_EQ(a->state, kNodeOff);
  EXPECT_EQ(Titles(include_), std::vector<std::string>{"QXFiles|Docs/B"});
  EXPECT_EQ(binding.Model()->NodeOf(view.currentIndex()), a);
  EXPECT_EQ(view.model()->data(binding.Model()->IndexOf(b), Qt::CheckStateRole).toInt(), Qt::Checked);
  // Beside the mark: selects, marks nothing.
  const QRect text = view.visualRect(binding.Model()->IndexOf(a));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(text.right() - 2, text.center().y()));
  EXPECT_EQ(binding.Model()->NodeOf(view.currentIndex()), a);
  EXPECT_EQ(a->state, kNodeOff);
  EXPECT_EQ(include_.Count(), 1);
  // A double click loads two levels below the node (the view's own
  // expanding switched off, so only the double click loads).
  view.setExpandsOnDoubleClick(false);
  ASSERT_EQ(a->children.size(), 1u);
  EXPECT_TRUE(a->children[0]->children.empty());
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(text.right() - 2, text.center().y()));
  ASSERT_EQ(a->children[0]->children.size(), 1u);
  EXPECT_EQ(a->children[0]->children[0]->name, "y");
}

// In the view: a load opens the tree on the zone's places (the folders down
// to each open, the first place selected and in sight), and Space ticks or
// unticks the selected place as a click on its mark does.
TEST_F(DirTreeView, TheTreeOpensOnThePlacesAndSpaceTogglesTheSelectedOne) {
  const std::string mail = env_.MakeDir("data/deep/er/Mail");
  env_.MakeDir("data/deep/er/Mail/Sub");
  env_.MakeDir("home/Docs/B");
  include_.AddDefinition(0, 0, 0, kFilesSource, mail);
  include_.AddDefinition(0, 0, 0, kFilesSource, "Docs/B");
  QTreeView view;
  view.resize(300, 200);
  QXDirTreeView binding(&view, dm_.get());
  view.show();
  ASSERT_TRUE(binding.Load("Z", &include_, false, kTreeClicks, &exclude_));
  QXDirTree& rules = binding.Rules();
  std::function<QXDirNode*(QXDirNode*, const std::string&)> find = [&](QXDirNode* from, const std::string& path) {
    for (auto& c : from->children) {
      if (rules.GetNodePath(c.get()) == path) return c.get();
      if (QXDirNode* n = find(c.get(), path)) return n;
    }
    return static_cast<QXDirNode*>(nullptr);
  };
  QXDirNode* node = find(rules.Top(), mail);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(rules.FirstPlace(), node);
  const QModelIndex index = binding.Model()->IndexOf(node);
  EXPECT_EQ(view.currentIndex(), index);
  EXPECT_TRUE(view.selectionModel()->isSelected(index));
  for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
    EXPECT_TRUE(view.isExpanded(p)) << binding.Model()->Text(binding.Model()->NodeOf(p)).toStdString();
  EXPECT_TRUE(view.viewport()->rect().contains(view.visualRect(index))) << "the first place is out of sight";

  // Space unticks the selected place, and ticks it again, as clicks do.
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_EQ(node->state, kNodeOff);
  EXPECT_EQ(find(rules.Top(), plat::path::Join(mail, "Sub"))->state, kNodeOff);
  EXPECT_EQ(Titles(include_), std::vector<std::string>{"QXFiles|Docs/B"});
  EXPECT_TRUE(binding.IsChanged());
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_EQ(node->state, kNodeOn);
  EXPECT_EQ(Titles(include_), (std::vector<std::string>{"QXFiles|Docs/B", "QXFiles|" + mail}));
  EXPECT_EQ(view.currentIndex(), index);
  // The zone's own node has no mark: Space there changes nothing.
  view.setCurrentIndex(binding.Model()->IndexOf(rules.Top()));
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_EQ(include_.Count(), 2);
  EXPECT_EQ(node->state, kNodeOn);
}

// A view destroyed before its binding (a window closed with its children).
TEST_F(DirTreeView, AViewDestroyedFirst) {
  env_.MakeDir("home/Docs/A");
  auto* window = new QWidget();
  auto* view = new QTreeView(window);
  QXDirTreeView binding(view, dm_.get());
  window->show();
  ASSERT_TRUE(binding.Load("Z", &include_, false, 2, &exclude_));
  delete window;
  EXPECT_EQ(binding.View(), nullptr);
  EXPECT_TRUE(binding.Clear());
  EXPECT_TRUE(binding.Load("Z", &include_, false, 2, &exclude_));
}

// A stop during a load ends it at the next row or name: what was added
// stays, no record is deleted, and the tree is not loaded.
TEST_F(DirTreeView, AStopDuringALoadDeletesNothing) {
  env_.MakeDir("home/Docs/A/B");
  include_.AddDefinition(0, 0, 0, kFilesSource, "Docs/A/B");
  include_.AddDefinition(0, 0, 0, kFilesSource, "Docs/Gone");
  exclude_.AddDefinition(0, 0, 0, kFilesSource, "Docs/A/B/C");
  int pumps = 0;
  Tree().Pump = [&] {
    if (++pumps == 2) StopRequested = true;
  };
  ASSERT_TRUE(Load(2));
  EXPECT_FALSE(Tree().Loaded);
  EXPECT_EQ(include_.Count(), 2);
  EXPECT_EQ(exclude_.Count(), 1);
  EXPECT_NE(Tree().Top(), nullptr);
  // The next load starts afresh (the stop is cleared while no run is on),
  // with every root again.
  Tree().Pump = nullptr;
  ASSERT_TRUE(Load(2));
  EXPECT_TRUE(Tree().Loaded);
  EXPECT_EQ(State("Docs/A/B"), kNodeOn);
  EXPECT_NE(Find("Store", "QXFakeStore"), nullptr);
}

// Clear or Load asked for from an event that a load lets run is refused, so
// the load never walks deleted nodes (clean under ASan).
TEST_F(DirTreeView, ClearOrLoadFromAPumpedEventDuringALoadIsRefused) {
  QtUiHost host;  // the data module's pump runs Qt events
  env_.MakeDir("home/Docs/A/B");
  include_.AddDefinition(0, 0, 0, kFilesSource, "Docs/A/B");
  QTreeView view;
  QXDirTreeView binding(&view, dm_.get());
  view.show();
  int refused = 0, calls = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++calls;
    if (!binding.Clear()) ++refused;
    QXRecBlock other("DescInclude");
    if (!binding.Load("Y", &other, false, 2, &other)) ++refused;
  });
  timer.start(0);
  ASSERT_TRUE(binding.Load("Z", &include_, false, 2, &exclude_));
  timer.stop();
  EXPECT_GT(calls, 0);
  EXPECT_EQ(refused, 2 * calls);
  EXPECT_TRUE(binding.IsLoaded());
  EXPECT_EQ(binding.Rules().Top()->name, "Z");
  // Once the load has ended, Clear works.
  EXPECT_TRUE(binding.Clear());
  EXPECT_FALSE(binding.IsLoaded());
  EXPECT_EQ(binding.Model()->rowCount(), 0);
}

// Folder names reach the source as bound values and the records keep the
// names' bytes, also when they are no UTF-8.
TEST_F(DirTreeView, FolderNamesAreBoundAndKeepTheirBytes) {
  const std::vector<std::string> names = {"x AND Type=ROOT", "a WHERE b", std::string("caf\xE9")};
  for (const std::string& n : names) env_.MakeDir("home/Docs/" + n + "/inner");
  ASSERT_TRUE(Load(2));
  ASSERT_TRUE(Tree().ExpandNode(Find("Docs")));
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    QXDirNode* node = Find("Docs/" + n);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->name, n);
    // Its own folder was listed through its path.
    ASSERT_EQ(node->children.size(), 1u);
    EXPECT_EQ(node->children[0]->name, "inner");
    ASSERT_TRUE(Tree().Click(node));
  }
  std::vector<std::string> expected;
  for (const std::string& n : names) expected.push_back("QXFiles|Docs/" + n);
  EXPECT_EQ(Titles(include_), expected);
}

// A places source whose paths use "\": a record marks its folder and a
// click round-trips the same path.
TEST_F(DirTreeView, ABackslashPathSourceRoundTripsARecord) {
  include_.AddDefinition(0, 0, 0, "QXFakeStore", "Store\\Inbox\\Sub");
  ASSERT_TRUE(Load(2));
  QXDirNode* sub = Find("Store\\Inbox\\Sub", "QXFakeStore");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->state, kNodeOn);
  EXPECT_EQ(State("Store\\Inbox", "QXFakeStore"), kNodeOff);
  ASSERT_TRUE(Tree().Click(sub));
  EXPECT_EQ(include_.Count(), 0);
  ASSERT_TRUE(Tree().Click(sub));
  EXPECT_EQ(Titles(include_), std::vector<std::string>{"QXFakeStore|Store\\Inbox\\Sub"});
}

}  // namespace
