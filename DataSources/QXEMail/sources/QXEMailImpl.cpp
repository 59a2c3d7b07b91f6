#include "DataSources/QXEMail/sources/QXEMailImpl.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <exception>

#include "DataSources/QXEMail/mime/HtmlText.h"
#include "DataSources/QXEMail/sources/MailParts.h"
#include "platform/cp1251.h"
#include "platform/path.h"

namespace {

// A date-time value as a floating-point text: general format, up to 15
// significant digits, "." as the decimal point.
std::string DateTimeValueText(QXDateTime v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

// A property the item lacks is an empty field, not the dump's placeholder.
std::string FieldText(const std::string& property) { return property == kPropMissing ? std::string() : property; }

// Items each ended by CR LF.
std::string JoinLines(const QXStrings& lines) {
  std::string out;
  for (const std::string& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

// True when every line break of text is CR LF and it ends with one (or is
// empty): CrLfLines would give it back unchanged.
bool HasCrLfLinesOnly(std::string_view text) {
  if (!text.empty() && !text.ends_with("\r\n")) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') return false;
      ++i;
    } else if (text[i] == '\n') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string MessageFileFolder(const std::string& path) {
  const std::string folder = plat::path::StripTrailingSep(plat::path::Parent(path));
  if (folder.empty() || folder == "/") return std::string();
  const size_t last = folder.rfind('/');
  if (last == std::string::npos) return std::string();
  std::string shown = folder.substr(last);
  if (last > 0) {
    const size_t before = folder.rfind('/', last - 1);
    if (before != std::string::npos) shown = folder.substr(before, last - before) + shown;
  }
  return plat::Utf8ToCp1251(shown);
}

TQXEMailImpl::TQXEMailImpl() : QXComDataSource(DS_PERSISTENT) {
  Source.SetSelectHandler<TQXEMailImpl, &TQXEMailImpl::ConvertDocument>(this);
  Source.SetInfoHandler<TQXEMailImpl, &TQXEMailImpl::AnswerInfo>(this);
}

void TQXEMailImpl::AnswerInfo(QXDataSet* set) {
  if (set->Name.empty()) {
    if (set->RData) set->RData->AddFieldInfo(kExtraInfoTable, CMD_SELECT);
  } else if (set->Name == kExtraInfoTable) {
    delete set->RData;
    set->RData = new QXRecBlock("Name,Type");
    for (const char* f : {"Desc", "Error"}) set->RData->AddFieldInfo(f, FIELD_STRING);
  }
}

int32_t TQXEMailImpl::Failed(const std::string& path, const std::string& reason) {
  std::lock_guard<std::mutex> lock(failure_mu_);
  failed_path_ = path;
  failure_ = reason;
  return 0;
}

int32_t TQXEMailImpl::AnswerExtraInfo(QXRecBlock& rec) {
  // Desc is "QXEMail|<path>|" ("|" doubled inside the path).
  const std::string& desc = Source.RequestText;
  if (desc.find('|') == std::string::npos) return 1;
  const std::string path = mail::DescField(desc);
  rec.AddField("Desc", desc);
  std::lock_guard<std::mutex> lock(failure_mu_);
  if (!failure_.empty() && path == failed_path_) rec.AddField("Error", failure_);
  return 1;
}

int32_t TQXEMailImpl::Disconnect() {
  return Guard([&] {
    stores_.reset();
    return Source.Disconnect();
  });
}

int32_t TQXEMailImpl::ConvertDocument(QXDataSet* set) {
  Source.Done = true;
  if (set->Table == kExtraInfoTable) return set->RData ? AnswerExtraInfo(*set->RData) : 1;
  {
    // A reason stands until the next conversion.
    std::lock_guard<std::mutex> lock(failure_mu_);
    failed_path_.clear();
    failure_.clear();
  }
  const std::string path = Source.RequestText;
  if (path.empty() || !set->RData) return 1;
  if (IsMailStoreItem(path)) return ConvertStoreItem(path, *set->RData);
  return ConvertFile(path, *set->RData);
}

int32_t TQXEMailImpl::ConvertFile(const std::string& path, QXRecBlock& rec) {
  mail::TMailMessage m;
  try {
    if (!m.Load(path, nullptr, Limits)) {
      Failed(path, "the message cannot be read: " + m.Error);
      return 0;
    }
  } catch (const std::exception& e) {
    Failed(path, std::string("the message cannot be read: ") + e.what());
    return 0;
  }
  const mime::TMessHeader& h = m.Message.Header;
  QX_FILEDATETIME when;
  MakeFileDateTime(when, h.Date);
  std::string to = JoinLines(h.ToList);
  to = ReplaceAll(to, "\r\n", " ");

  rec.AddField("NAME", h.Subject);
  rec.AddField("FOLDER", MessageFileFolder(path));
  rec.AddField("DATE", when.Date);
  rec.AddField("TIME", when.Time);
  rec.AddField("DT", std::to_string(static_cast<int64_t>(std::trunc(h.Date))));
  rec.AddField("FROM", h.From);
  rec.AddField("TO", to);
  rec.AddField("CC", JoinLines(h.CCList));
  rec.AddField("SUBJ", h.Subject);
  rec.AddField("ORG", h.Organization);
  rec.AddField("SCHEMA", kSchema);

  // One SIZE and TXT per body part, the parts of nested multiparts and
  // forwarded messages among them; an alternative body counts by its first
  // form. Parts with a file name are attachments. Their decoded text is
  // kept up to Limits.Text in all (then cut back to a line end or blank).
  uint64_t left = Limits.Text;
  bool cut = false;
  for (const mail::TMailPart& part : m.Parts) {
    if (!part.InRecord) continue;
    if (left == 0) {
      cut = true;
      break;
    }
    std::string data;
    mime::TStringSink sink(data, left);
    if (!part.Part->DecodeTo(sink) && !sink.Full()) {
      Failed(path, "the message cannot be read again (it changed or the disk failed)");
      return 0;
    }
    if (sink.Full()) {
      cut = true;
      size_t end = data.size();
      while (end > 0 && static_cast<unsigned char>(data[end - 1]) > ' ') --end;
      if (end > 0) data.resize(end);
    }
    left -= std::min<uint64_t>(left, data.size());
    rec.AddField("SIZE", std::to_string(data.size()));
    // One copy of the text at a time beside the decoded one (they may be
    // 64 MiB each).
    if (!HasCrLfLinesOnly(data)) data = CrLfLines(data);
    std::string text = mime::MailBodyToText(data, part.Html);
    data = std::string();
    rec.AddField("TXT", std::string())->Value = std::move(text);
    if (cut) break;
  }
  // A message given out as a copy (an enclosed one, one of a mailbox) is
  // named by what the host calls it.
  std::string shown = path == Source.RequestText ? Source.ShownName() : path;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  // The same line the other converters write for what they leave out.
  if (cut)
    std::fprintf(stderr, "QXEMail: %s: its text is longer than %llu MiB; the rest is not indexed\n", shown.c_str(),
                 static_cast<unsigned long long>(Limits.Text >> 20));
  if (!m.Cut().empty())
    std::fprintf(stderr, "QXEMail: %s: %s; the rest is not read\n", shown.c_str(), m.Cut().c_str());
  return 1;
}

int32_t TQXEMailImpl::ConvertStoreItem(const std::string& path, QXRecBlock& rec) {
  const QXMapiItemPath item = SplitMailStoreItem(path);
  QXMapi* store = nullptr;
  QXMapiEntry entry;
  std::unique_ptr<QXMapiMessage> msg;
  const int read = ReadStoreItem(stores_, item, store, entry, msg);
  if (read <= 0) return read < 0 ? 1 : 0;

  std::string date, time, dt = "0";
  QXDateTime received = 0;
  if (msg->Received != kPropMissing && MapiTimeFromText(msg->Received, received)) {
    QX_FILEDATETIME when;
    MakeFileDateTime(when, received);
    date = when.Date;
    time = when.Time;
    dt = DateTimeValueText(received);
  }
  rec.AddField("NAME", FieldText(msg->Subject));
  rec.AddField("FOLDER", item.Folder);
  rec.AddField("DATE", date);
  rec.AddField("TIME", time);
  rec.AddField("DT", dt);
  rec.AddField("FROM", FieldText(msg->From));
  rec.AddField("TO", FieldText(msg->To));
  rec.AddField("CC", FieldText(msg->CC));
  rec.AddField("BCC", FieldText(msg->BCC));
  rec.AddField("SUBJ", FieldText(msg->Subject));
  rec.AddField("ORG", std::string());
  rec.AddField("SCHEMA", kSchema);
  rec.AddField("SIZE", std::to_string(msg->AsText().size()));
  if (msg->Body.empty()) {
    mime::QXHtmlConverter html(msg->HtmlBody);
    html.Convert();
    rec.AddField("TXT", html.Title + "\n" + html.PlainText);
  } else {
    rec.AddField("TXT", mime::CollapseWhiteSpace(msg->Body));
  }
  return 1;
}
