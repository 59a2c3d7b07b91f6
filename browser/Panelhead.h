// The head the browser's side panels share: a white band 63 pixels high with
// a small picture, the bold caption, a help link on the right, a 2-pixel
// line under them and a flat tool bar of 31 x 30 buttons.
#pragma once

#include <QFrame>
#include <QIcon>

class QLabel;
class QToolButton;
class TLinkLabel;

class TPanelHead : public QFrame {
  Q_OBJECT

 public:
  // name: the head's object name; line, toolbar: the names of its line and
  // tool bar.
  TPanelHead(QWidget* parent, const char* name, const char* line, const char* toolbar, const QIcon& picture);
  // A tool button at the next place in the tool bar.
  QToolButton* AddButton(const char* name, const QIcon& icon, const QString& hint);

  QLabel* Image1;
  QLabel* lbCaption;
  TLinkLabel* lbHelp;
  QFrame* Line;
  QWidget* ToolBar;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  int buttons_ = 0;
};
