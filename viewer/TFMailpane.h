// TFMailpane: the message window of the viewer. It shows the sender, the
// recipients, the subject and the date of one message, its body as plain
// text or as HTML (no outside content is loaded), and its attachments,
// which open through the desktop after being saved into a private folder.
// Components: lbFrom/edFrom, lbTo/edTo, lbCC/edCC, lbSubject/edSubject,
// lbDate/edDate, tbBody, lbAttachments/lvAttachments, StatusBar (says why a
// link did not open).
#pragma once

#include <QTextBrowser>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "DataSources/QXEMail/mapi/Qxmapi.h"

class QLineEdit;
class QListWidget;
class QStatusBar;

// A message body: links are not followed by the browser itself, and no
// resource (picture, style sheet) is ever fetched, from the network or from
// files. A clicked web or mail link goes to OpenLink (the desktop unless
// replaced); any other is refused and reported by LinkRefused.
class TMailBody : public QTextBrowser {
  Q_OBJECT
 public:
  explicit TMailBody(QWidget* parent = nullptr);
  QVariant loadResource(int type, const QUrl& name) override;
  // What a click on a link does; true when the link was opened.
  bool FollowLink(const QUrl& url);

  std::function<bool(const std::string&)> OpenLink;

 signals:
  void LinkRefused(const QString& link);
};

class TFMailpane : public QWidget {
  Q_OBJECT
 public:
  // store may be null (nothing can be opened then); the window owns the
  // message.
  TFMailpane(QXMapi* store, const QXMapiEntry& entry, std::unique_ptr<QXMapiMessage> message,
             QWidget* parent = nullptr);
  ~TFMailpane() override;

  // Opens a saved attachment file; the desktop's opener unless replaced.
  std::function<bool(const std::string&)> OpenFile;

  // Two thirds of the available screen at its top left (see
  // mailpane::PlaceWindow).
  void PlaceOnScreen();
  // Saves attachment row of the list and opens it; the saved file's path,
  // empty when it could not be saved.
  std::string OpenAttachment(int row);

  // The window's captions, by key, with their English texts.
  static QString Text(const char* key);

 private:
  QLineEdit* AddHeader(class QGridLayout* grid, int row, const char* name, const char* key, const std::string& value);

  QXMapi* store_;
  QXMapiEntry entry_;
  std::unique_ptr<QXMapiMessage> message_;
  QListWidget* attachments_ = nullptr;
  QStatusBar* status_ = nullptr;
};
