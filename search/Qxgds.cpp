/*
 * Answers a host's data-source calls from a local desktop-search service reached over HTTP.
 * GdsSearch fetches the service's XML reply, and Fill parses it into the one shared
 * TGdsSearchResult: chat results are dropped, results are indexed by doc_id text, and each numeric
 * doc_id gets a 24-bit id. The server source hands those ids back as a search's list. The storage
 * source later maps an id back to its doc_id through that same reply and builds field records with
 * GdsFieldText, so every record read answers from whatever reply the latest search left.
 */
#include "search/Qxgds.h"

#include <algorithm>
#include <set>

#include "charset/MimeChar.h"
#include "core/Qxchain.h"
#include "core/Qxdatasource.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxhttp.h"

// Read at each request: the probe pair is used only by IsGdsAvailable, the other pair only by
// GdsSearch.
TGdsTimeouts GdsTimeouts;

namespace {

// Which codes a whole record holds, by category (index 0 is never read).
constexpr bool kEnabled[3][kGdsFieldCodes] = {
    // file: 1, 2, 3, 4, 6, 8, 15, 16
    {false, true, true, true, true, false, true, false, true, false, false, false, false, false, false, true, true},
    // web: 1, 2, 3, 4, 6, 15, 16
    {false, true, true, true, true, false, true, false, false, false, false, false, false, false, false, true, true},
    // any other: 1, 2, 3, 4, 6, 9, 11, 15, 16
    {false, true, true, true, true, false, true, false, false, true, false, true, false, false, false, true, true},
};

// Row of kEnabled for a category: "file" gives 0, "web" gives 1, and everything else gives 2,
// including email and the empty text of a missing result.
int CategoryRow(const std::string& category) {
  if (category == "file") return 0;
  if (category == "web") return 1;
  return 2;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A hop of a source chain is ended by "|", so a locator holding one (or a
// control byte) cannot be carried and gives no chain at all.
bool ChainCarries(std::string_view locator) {
  if (locator.empty()) return false;
  for (const char ch : locator) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '|' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Only an http or https address with no bar or control byte passes, whatever its case.
bool IsWebLocator(std::string_view url) {
  return (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) && ChainCarries(url);
}

// Only an absolute path beginning with "/" passes; a relative path gives no chain.
bool IsFileLocator(std::string_view path) { return !path.empty() && path[0] == '/' && ChainCarries(path); }

// The bold marks of the service's snippets, escaped as they arrive.
std::string StripBold(std::string text) {
  // Only these two escaped tags are removed, wherever they occur; any other escaped markup stays
  // in the text.
  text = RemoveAll(text, "&lt;b&gt;");
  return RemoveAll(text, "&lt;/b&gt;");
}

// A file time (100-nanosecond steps since 1601-01-01, no time zone) as the
// system's date and time texts; false when it is not a number in range.
bool FileTimeTexts(const std::string& text, QX_FILEDATETIME& out) {
  // Example: ft 864000000000 is 86400 seconds, so days is 1 and sod is 0, which gives 1601-01-02
  // at midnight. Text that is not a number, or is negative, fails.
  int64_t ft = 0;
  if (!TryParseInt(text, ft) || ft < 0) return false;
  const int64_t secs = ft / 10000000;
  const int64_t days = secs / 86400;
  const int64_t sod = secs % 86400;
  QXDateTime base = 0, last = 0;
  TryEncodeDate(1601, 1, 1, base);
  // The two encoded dates bound the range, so a day count past 9999-12-31 returns false instead of
  // giving an out-of-range date.
  TryEncodeDate(9999, 12, 31, last);
  const double d = base + static_cast<double>(days);
  if (d > last) return false;
  // The part of the day as a fraction: sod 43200 gives 0.5, which is noon.
  const double frac = static_cast<double>(sod) / 86400.0;
  // Before 1899-12-30 the day counts down and the time still counts forward.
  MakeFileDateTime(out, d >= 0 ? d + frac : d - frac);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The shared reply

TGdsSearchResult& GdsSearchResult() {
  // A function-local static, built on first use, so the reply outlives each search and every later
  // record read sees the latest one.
  static TGdsSearchResult result;
  return result;
}

void TGdsSearchResult::Clear() {
  // Every table built from the node is cleared with it, because DocIndex, ids_ and id_docs_
  // describe the previous reply's results and must not outlive them.
  Init(std::string(), std::string());
  Charset.clear();
  DocIndex.clear();
  ids_.clear();
  id_docs_.clear();
}

std::string TGdsSearchResult::ElementText(const QXXmlNode* result, const std::string& element) const {
  if (!result) return std::string();
  // Children are found by the upper-cased element name, so "doc_id" is looked up as "DOC_ID"; Fill
  // and AssignIds rely on this when they call Find("DOC_ID") directly.
  const QXXmlNode* node = result->Children.Find(plat::UpperCase(element));
  if (!node) return std::string();
  const std::string raw = node->GetValue();
  // With no declared encoding the bytes come back unconverted; otherwise they are converted from
  // the declared charset to Windows-1251.
  if (Charset.empty()) return raw;
  return mime::CharsetConversion(raw, mime::GetCPFromID(Charset), mime::CP1251);
}

std::string TGdsSearchResult::LocatorText(const QXXmlNode* result, const std::string& element) const {
  if (!result) return std::string();
  const QXXmlNode* node = result->Children.Find(plat::UpperCase(element));
  if (!node) return std::string();
  const std::string raw = node->GetValue();
  if (Charset.empty()) return raw;  // XML without a declaration is UTF-8
  const mime::TMimeChar cs = mime::GetCPFromID(Charset);
  // A UTF-8 reply passes through untouched, and any other declared charset is converted to UTF-8,
  // so paths and addresses keep characters that Windows-1251 lacks.
  return cs == mime::UTF_8 ? raw : mime::CharsetConversion(raw, cs, mime::UTF_8);
}

std::string TGdsSearchResult::GetField(int index, const std::string& element) const {
  return ElementText(Result(index), element);
}

QXXmlNode* TGdsSearchResult::FindByDocId(const std::string& doc_id) const {
  if (doc_id.empty()) return nullptr;  // a result without a doc_id is never asked for
  // A binary search, valid only because Fill sorted DocIndex by the same key; lower_bound finds
  // the first of several equal doc_ids.
  auto it = std::lower_bound(DocIndex.begin(), DocIndex.end(), doc_id,
                             [](const auto& entry, const std::string& key) { return entry.first < key; });
  return it != DocIndex.end() && it->first == doc_id ? it->second : nullptr;
}

std::string TGdsSearchResult::GetFieldByDocId(const std::string& doc_id, const std::string& element) const {
  return ElementText(FindByDocId(doc_id), element);
}

uint32_t TGdsSearchResult::IdOf(int index) const {
  return index >= 0 && static_cast<size_t>(index) < ids_.size() ? ids_[static_cast<size_t>(index)] : 0;
}

std::string TGdsSearchResult::DocIdOf(uint32_t id) const {
  auto it = id_docs_.find(id);
  return it == id_docs_.end() ? std::string() : it->second;
}

// An id-list entry holds a 24-bit id under the weight byte. A doc_id that
// fits (1 to 2^24 - 1) is its own id; any other number gets an id that no
// result of this reply uses, handed out from the top down, so it can neither
// spill into the weight nor meet another result's id.
void TGdsSearchResult::AssignIds() {
  // Two passes. The first gives every in-range numeric doc_id its own number and records it in
  // used, so the second pass, for out-of-range numbers, never hands out an id a later result
  // claims. Example: doc_ids 5, 2^24 and 2^24 give ids 5, kMaxDocId and kMaxDocId, while text that
  // is not a number gets 0 and stays out of id_docs_.
  const int n = ResultCount();
  ids_.assign(static_cast<size_t>(n), 0);
  std::vector<int64_t> numbers(static_cast<size_t>(n), -1);
  std::vector<bool> numeric(static_cast<size_t>(n), false);
  std::set<uint32_t> used;
  for (int i = 0; i < n; ++i) {
    int64_t v = 0;
    if (!TryParseInt(GetField(i, "doc_id"), v)) continue;
    numeric[static_cast<size_t>(i)] = true;
    numbers[static_cast<size_t>(i)] = v;
    if (v >= 1 && v <= static_cast<int64_t>(kMaxDocId)) {
      const auto id = static_cast<uint32_t>(v);
      ids_[static_cast<size_t>(i)] = id;
      used.insert(id);
      // emplace keeps the first text for an id, so results whose doc_id texts parse to the same
      // number share the id, and the id leads back to the first of them.
      id_docs_.emplace(id, Result(i)->Children.Find("DOC_ID")->GetValue());
    }
  }
  std::map<int64_t, uint32_t> mapped;
  uint32_t next = kMaxDocId;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<size_t>(i);
    if (!numeric[k] || ids_[k] != 0) continue;
    // Results with the same out-of-range number share one id, just as in-range duplicates do.
    auto known = mapped.find(numbers[k]);
    if (known != mapped.end()) {
      ids_[k] = known->second;
      continue;
    }
    while (next > 0 && used.count(next)) --next;
    if (next == 0) continue;  // no free id left: the result goes without one
    ids_[k] = next;
    used.insert(next);
    mapped.emplace(numbers[k], next);
    id_docs_.emplace(next, Result(i)->Children.Find("DOC_ID")->GetValue());
    --next;
  }
}

void TGdsSearchResult::Fill(const std::string& reply) {
  Clear();
  std::string text = reply;
  Parse(text);
  // Read with its quotes removed, before any GetField call, because ElementText converts by it.
  Charset = UnquoteText(GetPIAttribute("xml", "encoding"));
  // Chat results are deleted backwards so that each deletion leaves the indices still to visit
  // unchanged; they never get DocIndex entries or ids.
  for (int i = ResultCount() - 1; i >= 0; --i)
    if (GetField(i, "category") == "chat") Children.Delete(i);
  for (int i = 0; i < ResultCount(); ++i) {
    QXXmlNode* r = Result(i);
    const QXXmlNode* id = r->Children.Find("DOC_ID");
    // A result with no DOC_ID element is indexed under the empty text, which FindByDocId never
    // looks up.
    DocIndex.emplace_back(id ? id->GetValue() : std::string(), r);
  }
  // stable_sort keeps reply order among equal texts, so FindByDocId returns the earliest result
  // with a given doc_id.
  std::stable_sort(DocIndex.begin(), DocIndex.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Ids are assigned after the chat deletions, so ids_ lines up with the final result indices.
  AssignIds();
}

void ParseGdsReply(const std::string& reply) { GdsSearchResult().Fill(reply); }

// ---------------------------------------------------------------------------
// Queries

std::string EncodeGdsQuery(std::string_view query) {
  // Bytes are escaped one at a time, so "a b/é" in UTF-8 becomes "a+b%2F%C3%A9".
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(query.size() * 3);
  for (const char ch : query) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out += ch;
    } else if (c == ' ' || (c >= '\t' && c <= '\r')) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool IsGdsAvailable() {
  // The address is read afresh from the registry at each call, and a missing one means unavailable
  // without any request being sent.
  const std::string url = RegReadString(kHKCU, kGdsRegKey, kGdsSearchUrlValue);
  if (url.empty()) return false;
  THttpResponse http;
  http.ConnectTimeoutMs = GdsTimeouts.ProbeConnectMs;
  http.ReplyTimeoutMs = GdsTimeouts.ProbeReplyMs;
  // Availability means only that Get succeeds; the status code is not checked here, unlike in
  // GdsSearch.
  return http.Get(url + "&format=xml");
}

int GdsSearch(const std::string& query, TIDList& ids, int max_results) {
  const std::string base = RegReadString(kHKCU, kGdsRegKey, kGdsSearchUrlValue);
  if (base.empty()) return QR_EXECUTE_FAILED;
  // The encoded query is appended directly to the stored address, then the XML format and the
  // result cap.
  const std::string url = base + EncodeGdsQuery(query) + "&format=xml&num=" + std::to_string(max_results);
  THttpResponse http;
  http.ConnectTimeoutMs = GdsTimeouts.ConnectMs;
  http.ReplyTimeoutMs = GdsTimeouts.ReplyMs;
  if (!http.Get(url)) return QR_EXECUTE_FAILED;
  // An error page is a failed search, not an empty result.
  if (http.StatusCode < 200 || http.StatusCode > 299) return QR_EXECUTE_FAILED;
  // The shared reply is replaced before the ids are collected, so the ids handed back always refer
  // to this reply.
  ParseGdsReply(http.Body);
  const TGdsSearchResult& reply = GdsSearchResult();
  for (int i = 0; i < reply.ResultCount(); ++i)
    if (const uint32_t id = reply.IdOf(i)) ids.AddUnique(id);
  return QR_OK;
}

// ---------------------------------------------------------------------------
// Fields

std::string GdsFieldText(const QXXmlNode* result, int code) {
  if (!result) return std::string();
  const TGdsSearchResult& reply = GdsSearchResult();
  // Every field text goes through StripBold, including the category compared below.
  const auto text = [&](const char* element) { return StripBold(reply.ElementText(result, element)); };
  const std::string category = text("category");
  QX_FILEDATETIME when;
  std::string value;
  switch (code) {
    case GDS_SOURCE:
      // Only a path or a web address becomes a chain; nothing else is ever
      // opened from a reply.
      if (category == "file") {
        // The path is read as UTF-8 through LocatorText, and only one that passes IsFileLocator
        // becomes a "QXText" hop.
        const std::string path = StripBold(reply.LocatorText(result, "url"));
        if (IsFileLocator(path)) value = MakeChainHop("QXText", path);
      } else if (category == "email" || category == "web") {
        // An email result is opened through its cache_url, whose ampersands arrive escaped as
        // "&amp;" and are restored before the check.
        std::string url = StripBold(reply.LocatorText(result, category == "email" ? "cache_url" : "url"));
        if (category == "email") url = ReplaceAll(url, "&amp;", "&");
        if (IsWebLocator(url)) value = MakeChainHop("QXHtml", url);
      }
      break;
    case GDS_TEXT:
      value = text("title") + "\r\n" + text("snippet");
      break;
    case GDS_DATE:
    case GDS_TIME:
    case GDS_DATETIME:
      // All three time codes read the same time element; a time that fails to convert leaves the
      // field empty.
      if (FileTimeTexts(text("time"), when))
        value = code == GDS_DATE ? when.Date : code == GDS_TIME ? when.Time : when.Date + " " + when.Time;
      break;
    case GDS_NAME:
      if (category == "file") {
        // The name is only shown, never opened, so the Windows-1251 text is used here rather than
        // LocatorText.
        value = plat::path::FileName(text("url"));
      } else if (category == "web") {
        value = text("url");
        // An address longer than 60 bytes is cut to 60 and marked with "...", so a 75-byte address
        // shows as 63 bytes.
        if (value.size() > 60) value = value.substr(0, 60) + "...";
      } else if (category == "email") {
        value = text("title");
      }
      break;
    case GDS_FOLDER:
      // Whole records include this code only for files, but a direct request computes it for any
      // category.
      value = plat::path::Parent(text("url"));
      break;
    case GDS_FROM:
      value = text("from");
      break;
    case GDS_TITLE:
      value = text("title");
      break;
    case GDS_SCHEMA:
      // Only file, email and web results get a schema text; any other category leaves it empty.
      if (category == "file") value = "FOLDER/L|NAME/B|DATE";
      else if (category == "email") value = "SUBJ/B|FROM|DATE";
      else if (category == "web") value = "NAME/B|DATE";
      break;
    default:
      break;
  }
  return value;
}

void GetGdsField(const std::string& doc_id, int code, QXRecBlock* block) {
  if (!block) return;
  const TGdsSearchResult& reply = GdsSearchResult();
  // A doc_id missing from the reply gives a null result, and each requested record is still added,
  // with empty text.
  const QXXmlNode* result = reply.FindByDocId(doc_id);
  // A nonzero code adds exactly one record, even for a code that no category enables.
  if (code != 0) {
    block->AddRecord(code, 0, 0, GdsFieldText(result, code), nullptr, 0);
    return;
  }
  // Code 0 adds one record for each code enabled in the category's row, in ascending order; an
  // email result falls in row 2 and gets codes 1, 2, 3, 4, 6, 9, 11, 15 and 16.
  const int row = CategoryRow(StripBold(reply.ElementText(result, "category")));
  for (int c = 1; c < kGdsFieldCodes; ++c)
    if (kEnabled[row][c]) block->AddRecord(c, 0, 0, GdsFieldText(result, c), nullptr, 0);
}

// ---------------------------------------------------------------------------
// The sources

int32_t TGdsSource::ReleaseData(QXDataSet* set) {
  if (!set) return 0;
  // Frees the blocks Execute allocated for the set and nulls the pointers, so a second release
  // finds nothing to free.
  delete set->RData;
  set->RData = nullptr;
  delete set->IDs;
  set->IDs = nullptr;
  return 1;
}

int32_t TGdsServer::Execute(QXDataSet* set) {
  if (!set) return 0;
  // With no name, the info command lists the one table, "tbIndex"; with that name it lists the
  // table's fields. Any other name gets no RData but is still marked complete.
  if (set->Command == CMD_INFO) {
    set->FieldCount = 2;
    if (set->Name.empty()) {
      set->Flags = Flags;
      set->RData = new QXRecBlock("Name,Type");
      set->RData->AddFieldInfo("tbIndex", CMD_SELECT);
    } else if (set->Name == "tbIndex") {
      set->RData = new QXRecBlock("Name,Type");
      set->RData->AddFieldInfo("Index", FIELD_STRING);
      set->RData->AddFieldInfo("Rec", FIELD_STRING);
      set->RData->AddFieldInfo("Sign", FIELD_STRING);
      set->RData->AddFieldInfo("IDD", FIELD_INT);
    }
    set->Flags |= DS_COMPLETE;
    return 1;
  }
  // A search needs a subject area with a word breaker, even though the query text is sent as one
  // whole.
  if (set->Command != CMD_SELECT || !set->SubjectArea || !set->SubjectArea->WordBreaker) return 0;
  // Without an IDD parameter, or later without a query, QR_NEEDS_IDD asks the caller to supply
  // one.
  if (!set->Params->Find("IDD")) return QR_NEEDS_IDD;
  std::string query;
  // A single RData condition supplies the query; failing that, a Sign condition does.
  if (set->Where->Count() == 1 && (set->Where->Items(0)->Flags & FIELD_RDATA)) {
    query = set->Where->Items(0)->Value;
  } else if (const QXRecString* sign = set->Where->Find("Sign")) {
    query = sign->Value;
  }
  if (query.empty()) return QR_NEEDS_IDD;
  set->RData = nullptr;
  // The id list is allocated before the search and freed by ReleaseData, so a failed search still
  // leaves an empty list.
  set->IDs = new TIDList();
  set->FieldCount = 0;
  set->Flags |= DS_COMPLETE;
  return GdsSearch(query, *set->IDs, MaxResults);
}

int32_t TGdsServer::Fetch(QXDataSet* set, int32_t) {
  // No rows are fetched, because Execute already produced the whole answer, and GetFlags reports
  // it complete.
  if (set) set->Flags = GetFlags();
  return 1;
}

int32_t TGdsStorage::Execute(QXDataSet* set) {
  if (!set) return 0;
  if (set->Command == CMD_INFO) {
    set->FieldCount = 2;
    if (set->Name.empty()) {
      set->Flags = Flags;
      set->RData = new QXRecBlock("Name,Type");
      set->RData->AddFieldInfo("tbStorage", CMD_SELECT);
    } else if (set->Name == "tbStorage") {
      set->RData = new QXRecBlock("Name,Type");
      for (const char* name : {"IDD", "RID", "IID", "Flags"}) set->RData->AddFieldInfo(name, FIELD_INT);
      set->RData->AddFieldInfo("Name", FIELD_STRING);
      set->RData->AddFieldInfo("Value", FIELD_STRING);
      set->RData->AddFieldInfo("Buffer", FIELD_BLOB);
      set->RData->AddFieldInfo("RData", FIELD_RDATA);
    }
    set->Flags |= DS_COMPLETE;
    return 1;
  }
  if (set->Command != CMD_SELECT) return 0;
  // A Count parameter asks for the number of results in the latest reply, with no record.
  if (set->Params->Find("Count")) {
    set->Result = GdsSearchResult().ResultCount();
    set->Flags |= DS_COMPLETE;
    return 1;
  }
  return ReadGdsRecord(set);
}

int32_t TGdsStorage::Fetch(QXDataSet* set, int32_t) {
  if (set) set->Flags |= DS_COMPLETE;
  return 1;
}

int ReadGdsRecord(QXDataSet* set) {
  // RData is cleared first so that an early return leaves no block behind.
  set->RData = nullptr;
  const QXRecString* idd = set->Where->Find("IDD");
  if (!idd) return QR_NEEDS_IDD;
  // The id is the one the search handed out; it leads back to the doc_id.
  int64_t n = 0;
  const TGdsSearchResult& reply = GdsSearchResult();
  std::string doc_id;
  // Only an id from 1 to kMaxDocId is looked up. Any other id, or one not in this reply, leaves
  // doc_id empty, and the fields then come out empty.
  if (TryParseInt(idd->Value, n) && n >= 1 && n <= static_cast<int64_t>(kMaxDocId))
    doc_id = reply.DocIdOf(static_cast<uint32_t>(n));

  const auto name_fields = [set] {
    if (set->SubjectArea) set->SubjectArea->NameFieldsByRid(set->RData);
  };
  // Exactly one condition plus one parameter named RData asks for the whole record, which is
  // GetGdsField with code 0.
  if (set->Where->Count() == 1 && set->Params->Count() == 1 && set->Params->Items(0)->Name == "RData") {
    set->FieldCount = 1;
    set->RData = new QXRecBlock("RData");
    GetGdsField(doc_id, 0, set->RData);
    name_fields();
    set->Flags |= DS_COMPLETE;
    return 1;
  }

  int code = 0;
  // A Name condition is turned into a code through the subject area's record definitions; an
  // unknown name gives 0, which GetGdsField reads as the whole record.
  if (const QXRecString* name = set->Where->Find("Name")) {
    const QXRecString* def = set->SubjectArea ? set->SubjectArea->Recs.Find(name->Value) : nullptr;
    code = def ? def->RID : 0;
  } else if (const QXRecString* rid = set->Where->Find("RID")) {
    code = rid->AsInteger();
  }
  if (set->Params->Find("RData")) {
    set->RData = new QXRecBlock("RData");
    GetGdsField(doc_id, code, set->RData);
    name_fields();
  } else {
    // An existence test: the result must be in the latest reply, and a file
    // result's file must still be there.
    set->IDs = new TIDList();
    if (const QXXmlNode* result = reply.FindByDocId(doc_id)) {
      bool exists = true;
      if (StripBold(reply.ElementText(result, "category")) == "file") {
        const std::string path = StripBold(reply.LocatorText(result, "url"));
        // A file result counts only if its UTF-8 path passes IsFileLocator and the file exists
        // now; any other category only needs to be in the reply.
        exists = IsFileLocator(path) && plat::fileio::FileExists(path);
      }
      // The asked-for id itself is returned, so the caller's list keeps the id it already holds.
      if (exists) set->IDs->Add(static_cast<uint32_t>(n));
    }
  }
  set->Flags |= DS_COMPLETE;
  set->UpdateFieldCount();
  return 1;
}

void RegisterGdsSources() {
  // Each deleter casts back to the concrete type before delete, matching the type its factory
  // created.
  RegisterBuiltinSource(
      "GdsServer", [] { return static_cast<IQXDataSource*>(new TGdsServer); },
      [](IQXDataSource* o) { delete static_cast<TGdsServer*>(o); });
  RegisterBuiltinSource(
      "GdsStorage", [] { return static_cast<IQXDataSource*>(new TGdsStorage); },
      [](IQXDataSource* o) { delete static_cast<TGdsStorage*>(o); });
}
