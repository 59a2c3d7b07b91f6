// TLinkLabel: a label that acts as a link: hand cursor; a left-button
// release inside it emits clicked() and Clicked(this), the second for owners
// that share one slot among many links (the browser's page links). With
// SetColours its text takes one colour while the mouse is away and another
// while it is over the label; without, the owner's palette stays as set.
#pragma once

#include <QColor>
#include <QLabel>

class TLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLinkLabel(QWidget* parent = nullptr);
  void SetColours(const QColor& normal, const QColor& hover);
  bool Hovered() const { return hovered_; }

 signals:
  void clicked();
  void Clicked(TLinkLabel* label);

 protected:
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void Paint();
  QColor normal_, hover_;
  bool coloured_ = false;
  bool hovered_ = false;
};
