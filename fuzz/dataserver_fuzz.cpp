// The word index server over damaged block files: any contents of
// Block_0.IND and Block_0.CNK must give answers or error statuses, never a
// crash, an overrun or a hang, when searched (exact, prefix, per field and
// per IID) and when indexed into; with bit 7 of the settings the block
// carries its checks (every node's in its entry 0, every chunk's in
// Block_0.SUM, the stamp in the header), made over the input's nodes and
// chunks so that the walks go past them, with one byte of a check or of the
// checks file spoiled when the input says so.
//
// Input: byte 0 settings (chunk size, mark left by a writer, parts to run,
// checks); u16 count and then count (root byte, entry, value) triples set
// in the root nodes; u16 length and that many bytes of further index nodes;
// with checks a u16 (0: no byte spoiled, else the byte of the checks file,
// or of a node's check, to change); the rest is the chunk file after its
// header.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "DataSources/QXComDS4/server/Qxdataserver.h"
#include "DataSources/QXComDS4/server/Qxserverformat.h"
#include "core/Qxsubject.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/randomfile.h"

namespace {

using namespace qxserver;

struct World {
  std::string dir, ini, base;
  std::unique_ptr<QXSubjectArea> sa;
};

World& TheWorld() {
  static World w = [] {
    World w;
    // A memory file system when there is one: the server flushes its
    // blocks to disk at every close.
    std::string root = plat::fileio::DirExists("/dev/shm") ? "/dev/shm" : std::string();
    char tmpl[] = "/dsfuzzXXXXXX";
    w.dir = root.empty() ? plat::fileio::CreateTempDir("dsfuzz") : root + tmpl;
    if (!root.empty() && !mkdtemp(w.dir.data())) w.dir = plat::fileio::CreateTempDir("dsfuzz");
    w.ini = plat::path::Join(w.dir, "database.ini");
    w.base = plat::path::Join(w.dir, "Block_0");
    plat::fileio::WriteFileAtomic(w.ini, "[Server]\nCount=1\nData0=" + w.base + "\n");
    w.sa = std::make_unique<QXSubjectArea>("");
    w.sa->Recs.AddDefinition(2, 1, RF_INDEX, "TXT", "Text");
    w.sa->Recs.AddDefinition(17, 1, RF_INDEX | RF_NOTPARSE, "KEY", "Sign");
    QXDictionaryTexts t;
    t.DictIni = "[Dictionary]\nMinWordLen=1\nMaxWordLen=32\nWildChar=*\n";
    w.sa->WordBreaker = std::make_unique<QXWordsAdapter>("", t);
    return w;
  }();
  return w;
}

void WriteWhole(const std::string& path, const std::string& data) {
  plat::RandomFile f;
  if (f.Open(path, plat::RandomFile::Mode::Create) == plat::fileio::IoStatus::Ok) f.WriteAt(0, data.data(), data.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = TheWorld();
  FuzzedDataProvider p(data, size);
  const uint8_t settings = p.ConsumeIntegral<uint8_t>();
  static const int kChunkSizes[] = {32, 40, 56, 64};
  const int chunk = kChunkSizes[settings & 3];

  // The index file is mostly empty root nodes: it is written sparse, only
  // the header, the root nodes given entries and the further nodes.
  std::string header = EncodeBlockHeader();
  if (settings & 4) EncodeDirtyMark(header.data(), true);
  std::map<uint8_t, std::string> nodes;
  const uint16_t roots = p.ConsumeIntegral<uint16_t>() % 512;
  for (uint16_t i = 0; i < roots && p.remaining_bytes() >= 6; ++i) {
    const uint8_t c = p.ConsumeIntegral<uint8_t>();
    const uint8_t e = p.ConsumeIntegral<uint8_t>();
    std::string& node = nodes[c];
    node.resize(kNodeSize, '\0');
    EncodeNodeEntry(node.data(), e, p.ConsumeIntegral<int32_t>());
  }
  std::string extra = p.ConsumeBytesAsString(p.ConsumeIntegral<uint16_t>());
  const bool checked = settings & 128;
  const uint16_t spoil = checked ? p.ConsumeIntegral<uint16_t>() : 0;
  std::string cnk = EncodeBlockHeader() + p.ConsumeRemainingBytesAsString();
  // The server's chunk size: a word of SizeWordDef (16) bytes must fit.
  const uint32_t cs = std::max<uint32_t>(static_cast<uint32_t>(chunk), ChunkSizeFor(16));
  std::string sums;
  if (checked) {
    // Every node whole (the root nodes not given are empty), the chunk file
    // in whole chunks, and their checks.
    for (auto& [c, node] : nodes) SealNode(node.data());
    extra.resize(extra.size() / kNodeSize * kNodeSize);
    for (size_t at = 0; at < extra.size(); at += kNodeSize) SealNode(extra.data() + at);
    cnk.resize(kHeaderSize + (cnk.size() - kHeaderSize) / cs * cs);
    sums = EncodeSumsHeader(cs);
    for (size_t at = kHeaderSize; at < cnk.size(); at += cs) {
      char v[kSumSize];
      EncodeFixed32(v, ChunkCheck(cnk.data() + at, cs));
      sums.append(v, kSumSize);
    }
    const auto il = static_cast<uint32_t>(kNewIndexSize + extra.size()), cl = static_cast<uint32_t>(cnk.size());
    EncodeBlockLengths(header.data(), il, cl);
    EncodeChecksStamp(header.data(), ChecksStamp{il, cl, cs});
    if (spoil) {
      // A byte of the checks file, or of the first given node's check.
      if (spoil & 1 || nodes.empty()) sums[(spoil >> 1) % sums.size()] ^= 0x10;
      else nodes.begin()->second[(spoil >> 1) % 4] ^= 0x10;
    }
  }
  {
    plat::RandomFile f;
    if (f.Open(w.base + ".IND", plat::RandomFile::Mode::Create) == plat::fileio::IoStatus::Ok) {
      f.Truncate(kNewIndexSize + extra.size());
      f.WriteAt(0, header.data(), header.size());
      if (checked) {
        // The empty root nodes' checks too.
        std::string empty(kNodeSize, '\0');
        SealNode(empty.data());
        for (unsigned c = 0; c < kRootNodes; ++c) f.WriteAt(RootNodeOffset(static_cast<unsigned char>(c)), empty.data(), 4);
      }
      for (const auto& [c, node] : nodes) f.WriteAt(RootNodeOffset(c), node.data(), node.size());
      f.WriteAt(kNewIndexSize, extra.data(), extra.size());
    }
  }
  WriteWhole(w.base + ".CNK", cnk);
  if (checked) WriteWhole(w.base + ".SUM", sums);
  else unlink((w.base + ".SUM").c_str());
  unlink((w.base + ".VFY").c_str());
  unlink(plat::path::Join(w.dir, "QXDataServerErrors.log").c_str());

  // The words to look for: a few fixed ones and those the chunks hold.
  std::vector<std::string> words = {"A", "AB", "ABC", "Z"};
  for (size_t at = 64; at + 12 < cnk.size() && words.size() < 12; at += static_cast<size_t>(chunk)) {
    const uint16_t len = DecodeFixed16(cnk.data() + at + kHeadLength);
    if (len > 0 && len < 40 && at + 12 + len <= cnk.size()) words.emplace_back(cnk.substr(at + 12, len));
  }

  QXServerParams params;
  params.SizeWordDef = 16;
  params.ChunkSize = chunk;
  params.CircuitLen = 2;
  params.IndexCacheSize = (settings & 8) ? 0 : 300 * 1024;
  params.ChunkCacheSize = (settings & 8) ? 0 : 1;
  params.MaxChunkCacheSize = 8192;
  const std::string connect = "Vendor=Fuzz\nName=F\nVersion=1\nAlias=" + w.ini;
  for (int pass = 0; pass < ((settings & 16) ? 2 : 1); ++pass) {
    auto* s = new QXDataServerImpl();
    s->Connect(connect.c_str());
    s->SetParams(params);
    s->SetServerFlags((settings >> 5) & 1);
    // The update's start: every node and chunk of a checked block read.
    {
      QXDataSet check("F");
      check.Command = CMD_SELECT;
      check.SubjectArea = w.sa.get();
      check.Params->AddField("IDD", "");
      check.Where->AddField("Check", "1");
      s->Execute(&check);
    }
    for (const std::string& word : words)
      for (uint16_t key : {uint16_t(0x0102), uint16_t(0x0100)})
        for (bool prefix : {false, true}) {
          TIDList list;
          s->Find(key, word, prefix, &list);
        }
    if (pass == 1 || (settings & 64)) {
      // Indexing into the block: new words, known words, a long chain.
      for (uint32_t id = 1; id <= 3; ++id) {
        QXDataSet set("F");
        set.Command = CMD_INSERT;
        set.SubjectArea = w.sa.get();
        set.Params->AddField("IDD", std::to_string(id));
        std::string text;
        for (const std::string& word : words) text += word + " ";
        text += "AA AB AC AD AE AF";
        set.Params->AddField("TXT", text)->SetIds(2, 1, RF_INDEX | FIELD_RDATA);
        s->Execute(&set);
      }
    }
    s->Disconnect();
    s->Release();
  }
  return 0;
}
