// Converted documents set aside on the disk while their message waits to be
// stored (search/Qxspill.h): the bytes of an answer, each answer read back
// as it was put whatever lies beside it, and bytes that are no answer (cut,
// changed) refused rather than read as one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Qxdataset.h"
#include "core/Qxidlist.h"
#include "core/Recs.h"
#include "search/Qxspill.h"

namespace spilltest {

// A converter's answer: records with texts (one long, one empty, one with
// every byte value), a record with binary data and one with empty data.
std::unique_ptr<QXDataSet> Answer(const std::string& long_text) {
  auto set = std::make_unique<QXDataSet>("tbDoc");
  set->Title = "answer";
  set->Flags = 0x400;
  set->Status = 1;
  set->FieldCount = 5;
  set->Row = 0;
  set->Result = 7;
  set->Command = 2;
  set->SourceName = "QXText";
  set->Table = "tbDoc";
  set->RData = new QXRecBlock("RData");
  set->RData->AddField("NAME", "a.txt");
  set->RData->AddField("TXT", long_text);
  set->RData->AddField("EMPTY", std::string());
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  set->RData->AddField("ALL", bytes)->SetIds(3, 4, 0x1234);
  const char data[] = {'\0', 'x', '\xFF', '\0'};
  set->RData->AddRecord(5, 6, 0x20, "with data", data, sizeof data);
  set->RData->AddRecord(7, 8, 0, "empty data", "", 0);
  return set;
}

// Everything of a set that the store and the run read.
std::string Describe(const QXDataSet& s) {
  std::string out = s.Name + "|" + s.Title + "|" + std::to_string(s.Flags) + "|" + std::to_string(s.Status) + "|" +
                    std::to_string(s.FieldCount) + "|" + std::to_string(s.Row) + "|" + std::to_string(s.Result) + "|" +
                    std::to_string(s.Command) + "|" + s.SourceName + "|" + s.Table + "|" +
                    std::to_string(s.RowCount()) + "\n";
  if (!s.RData) return out + "no records\n";
  out += s.RData->Name + "|" + std::to_string(s.RData->Count()) + "\n";
  for (int i = 0; i < s.RData->Count(); ++i) {
    const QXRecString* f = s.RData->Items(i);
    out += f->Name + "|" + f->Title + "|" + std::to_string(f->Flags) + "|" + std::to_string(f->RID) + "|" +
           std::to_string(f->IID) + "|" + std::to_string(f->Value.size()) + ":" + f->Value + "|" +
           (f->HasData() ? std::to_string(f->DataLength) + ":" + std::string(f->Data.get(), f->DataLength) : "-") +
           "\n";
  }
  return out;
}

}  // namespace spilltest

using namespace spilltest;

// The bytes of a small answer, pinned; they come back as the same set.
TEST(Spill, AnAnswersBytesArePinnedAndReadBack) {
  QXDataSet set("S");
  set.FieldCount = 1;
  set.RData = new QXRecBlock("R");
  set.RData->AddField("N", "v")->SetIds(1, 2, 3);
  const std::string bytes = EncodeSpilledAnswer(set);
  const auto str = [](const std::string& s) {
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(i == 0 ? s.size() : 0));
    return out + s;
  };
  const auto i32 = [](int32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
  };
  const std::string expected = std::string("FWSP") + i32(1) + str("S") + str("") + i32(0) + i32(1) + i32(1) + i32(0) +
                               i32(0) + i32(0) + str("") + str("") + std::string(1, '\1') + str("R") + str("") +
                               i32(0) + i32(0) + i32(1) + i32(1) + i32(0) + str("N") + str("") + i32(3) + i32(1) +
                               std::string("\1\0\2\0", 4) + str("v") + i32(-1);
  EXPECT_EQ(bytes, expected);
  const std::unique_ptr<QXDataSet> back = DecodeSpilledAnswer(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Describe(*back), Describe(set));
}

// Several answers in one spill file, a long text among them: each comes
// back as it was put, in any order; after Clear the file holds none.
// Bytes that are no answer are refused: any cut of an answer, a changed
// mark, and lengths past the end.
TEST(Spill, AnswersComeBackAsPutAndBytesThatAreNoAnswerAreRefused) {
  QXSpill spill;
  const std::unique_ptr<QXDataSet> big = Answer(std::string(3 << 20, 'w') + "end");
  const std::unique_ptr<QXDataSet> small = Answer("a short text");
  QXDataSet no_records("none");
  QXSpillPlace p_big, p_small, p_none;
  ASSERT_TRUE(spill.Put(*big, p_big));
  ASSERT_TRUE(spill.Put(*small, p_small));
  ASSERT_TRUE(spill.Put(no_records, p_none));
  EXPECT_EQ(p_small.At, p_big.At + p_big.Bytes);
  EXPECT_EQ(spill.Size(), p_none.At + p_none.Bytes);
  for (const auto& [set, place] : {std::pair{&no_records, p_none}, {small.get(), p_small}, {big.get(), p_big}}) {
    const std::unique_ptr<QXDataSet> back = spill.Take(place);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Describe(*back), Describe(*set));
  }
  // A set with ids of its source is not set aside.
  QXDataSet with_ids("ids");
  with_ids.IDs = new TIDList();
  QXSpillPlace p_ids;
  EXPECT_FALSE(spill.Put(with_ids, p_ids));
  // A place past what the file holds.
  EXPECT_EQ(spill.Take({p_none.At, p_none.Bytes + 1}), nullptr);
  spill.Clear();
  EXPECT_EQ(spill.Size(), 0u);
  EXPECT_EQ(spill.Take(p_small), nullptr);

  const std::string bytes = EncodeSpilledAnswer(*small);
  for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_EQ(DecodeSpilledAnswer(bytes.substr(0, cut)), nullptr) << cut;
  EXPECT_EQ(DecodeSpilledAnswer(bytes + "x"), nullptr);
  std::string marked = bytes;
  marked[0] = 'X';
  EXPECT_EQ(DecodeSpilledAnswer(marked), nullptr);
  // The first text's length (after the mark and the version) made larger
  // than all the bytes there are.
  std::string long_length = bytes;
  long_length[8 + 7] = '\x7F';
  EXPECT_EQ(DecodeSpilledAnswer(long_length), nullptr);
}
