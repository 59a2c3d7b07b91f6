/*
 * Checks TIDList, whose 32-bit entries hold a weight in the top 8 bits and a document id in the
 * low 24, as kIdMask selects. The tests cover packing, lookup by id whatever the weight, merging
 * other lists with AddList, and out-of-range access reported through the message interface.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/Qxapp.h"
#include "core/Qxidlist.h"
#include "tests/support/TestEnv.h"

TEST(IdList, EntriesCarryWeightAndId) {
  const uint32_t e = MakeIdEntry(200, 5);
  // 200 << 24 is 3355443200, and the id 5 sits in the low bits.
  EXPECT_EQ(e, 3355443205u);
  EXPECT_EQ(MakeIdEntry(1, 0x1FFFFFF), MakeIdEntry(1, 0xFFFFFF));  // the id keeps 24 bits
  TIDList l;
  l.Add(e);
  EXPECT_EQ(l.GetEntry(0), e);
  EXPECT_EQ(l.GetID(0), 5u);
  EXPECT_EQ(l.GetWeight(0), 200u);
  l.PutChecked(0, MakeIdEntry(255, kMaxDocId));
  EXPECT_EQ(l.GetWeight(0), 255u);
  EXPECT_EQ(l.GetID(0), kMaxDocId);
}

TEST(IdList, UniqueByIdWhateverTheWeight) {
  TIDList l;
  l.Add(MakeIdEntry(200, 7));
  l.Add(MakeIdEntry(3, 9));
  // IndexOf accepts either a bare id or a whole entry, and compares only the id.
  EXPECT_EQ(l.IndexOf(7), 0);
  EXPECT_EQ(l.IndexOf(MakeIdEntry(99, 9)), 1);
  EXPECT_EQ(l.IndexOf(8), -1);
  // An id already present is not added again, and the entry already there keeps its weight of 200.
  l.AddUnique(MakeIdEntry(10, 7));
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetWeight(0), 200u);
  EXPECT_EQ(l.AddUnique(MakeIdEntry(10, 8)), 2);

  TIDList other;
  // AddList returns the size of the list given (0 here, 4 next, 5 for itself), not the number of
  // entries added.
  EXPECT_EQ(l.AddList(other), 0);
  EXPECT_EQ(l.Count(), 3);
  other.Add(MakeIdEntry(1, 9));
  other.Add(MakeIdEntry(1, 20));
  other.Add(MakeIdEntry(2, 20));
  other.Add(MakeIdEntry(1, 21));
  // Id 9 is already present, so its weight 3 stays; id 20 appears twice in other and is taken
  // once, with the first weight, 1.
  EXPECT_EQ(l.AddList(other), 4);
  ASSERT_EQ(l.Count(), 5);
  EXPECT_EQ(l.GetEntry(3), MakeIdEntry(1, 20));
  EXPECT_EQ(l.GetEntry(4), MakeIdEntry(1, 21));
  EXPECT_EQ(l.GetWeight(1), 3u);
  EXPECT_EQ(l.AddList(l), 5);  // a list added to itself adds nothing
  EXPECT_EQ(l.Count(), 5);
}

// Into an empty list every id comes once, in the order given, whatever the
// order (a list in increasing id order is taken as it is).
TEST(IdList, AddListIntoAnEmptyList) {
  struct Case {
    std::vector<uint32_t> ids, kept;
  } cases[] = {
      {{3, 5, 9}, {3, 5, 9}},
      {{3, 5, 5, 9}, {3, 5, 9}},
      {{9, 5, 3, 5}, {9, 5, 3}},
      {{7}, {7}},
  };
  for (const Case& c : cases) {
    TIDList other, l;
    for (uint32_t id : c.ids) other.Add(MakeIdEntry(id, id));
    // Even with a repeated id, the return value is the count given: 4 for {3, 5, 5, 9}.
    EXPECT_EQ(l.AddList(other), static_cast<int>(c.ids.size()));
    std::vector<uint32_t> kept;
    for (uint32_t e : l.Entries()) kept.push_back(e & kIdMask);
    EXPECT_EQ(kept, c.kept) << c.ids.size() << " ids";
    EXPECT_EQ(l.GetWeight(0), c.ids.front());
  }
}

TEST(IdList, OutOfBoundsGoesThroughTheMessageInterface) {
  fwtest::RecordingUi ui;
  AppName = "Fernwhistle";
  TIDList l;
  l.Add(MakeIdEntry(1, 1));
  // Out-of-range reads return 0, and PutChecked past the end changes nothing. Each of the four bad
  // calls shows one box, with AppName as its caption.
  EXPECT_EQ(l.GetID(l.Count()), 0u);
  EXPECT_EQ(l.GetID(-1), 0u);
  EXPECT_EQ(l.GetWeight(5), 0u);
  l.PutChecked(1, 77);
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.GetEntry(0), MakeIdEntry(1, 1));
  ASSERT_EQ(ui.boxes.size(), 4u);
  for (const auto& b : ui.boxes) {
    EXPECT_EQ(b.text, "TIDList:: Index out of bounds !");
    EXPECT_EQ(b.caption, "Fernwhistle");
  }
}
