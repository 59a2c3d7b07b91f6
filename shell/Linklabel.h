// TLinkLabel: a label that acts as a link: hand cursor; a left-button
// release inside it emits clicked() and Clicked(this), the second for owners
// that share one slot among many links (the browser's page links).
#pragma once

#include <QLabel>

class TLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLinkLabel(QWidget* parent = nullptr);

 signals:
  void clicked();
  void Clicked(TLinkLabel* label);

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};
