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
}

int32_t TQXEMailImpl::Disconnect() {
  return Guard([&] {
    stores_.reset();
    return Source.Disconnect();
  });
}

int32_t TQXEMailImpl::ConvertDocument(QXDataSet* set) {
  Source.Done = true;
  const std::string path = Source.RequestText;
  if (path.empty() || !set->RData) return 1;
  if (IsMailStoreItem(path)) return ConvertStoreItem(path, *set->RData);
  return ConvertFile(path, *set->RData);
}

int32_t TQXEMailImpl::ConvertFile(const std::string& path, QXRecBlock& rec) {
  mail::TMailMessage m;
  bool cut = false;
  try {
    if (!m.Load(path, nullptr, &cut, Limits)) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  if (cut) {
    // The same line the other converters write for what they leave out.
    std::string shown = path;
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    std::fprintf(stderr, "QXEMail: %s: longer than %llu MiB; only its headers and first %llu MiB are indexed\n",
                 shown.c_str(), static_cast<unsigned long long>(Limits.Whole >> 20),
                 static_cast<unsigned long long>(Limits.Head >> 20));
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
  // form. Parts with a file name are attachments.
  for (const mail::TMailPart& part : m.Parts) {
    if (!part.InRecord) continue;
    const std::string& data = part.Part->DecodedLines;
    rec.AddField("SIZE", std::to_string(data.size()));
    rec.AddField("TXT", mime::MailBodyToText(CrLfLines(data), part.Html));
  }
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
