// The head of the browser's side panels: a small picture, the bold caption,
// a help link on the right and a 2-pixel line under them. Two looks:
//  - with a tool bar (the list panels): a white band 63 pixels high with a
//    flat tool bar of 31 x 30 buttons under the line;
//  - without one (a panel whose fields follow the head, scrolling with it):
//    the parent's background, 23 pixels high, the line and the help link
//    ending 20 pixels short of the right edge, level with the fields below.
#pragma once

#include <QFrame>
#include <QIcon>

class QLabel;
class QToolButton;
class TLinkLabel;

class TPanelHead : public QFrame {
  Q_OBJECT

 public:
  // name: the head's object name; line: its line's; toolbar: its tool bar's,
  // or nullptr for the head without a tool bar.
  TPanelHead(QWidget* parent, const char* name, const char* line, const char* toolbar, const QIcon& picture);
  // A tool button at the next place in the tool bar (heads with one only).
  QToolButton* AddButton(const char* name, const QIcon& icon, const QString& hint);

  QLabel* Caption() const { return lbCaption; }
  TLinkLabel* HelpLink() const { return lbHelp; }
  // Sizes the caption and the help link to their texts and places the
  // line and the link for the head's width (done on every resize).
  void Arrange();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QLabel* Image1;
  QLabel* lbCaption;
  TLinkLabel* lbHelp;
  QFrame* Line;
  QWidget* ToolBar = nullptr;
  int buttons_ = 0;
};
