#include "winbase/Qxquerybox.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>

namespace {

// The box's items but the clearing command.
class HistoryOnly : public QSortFilterProxyModel {
 public:
  HistoryOnly(std::function<QString()> clear_item, QObject* parent)
      : QSortFilterProxyModel(parent), clear_item_(std::move(clear_item)) {}

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    return !clear_item_ || sourceModel()->index(row, 0, parent).data().toString() != clear_item_();
  }

 private:
  std::function<QString()> clear_item_;
};

// Enter on the list of offers: the chosen offer (when one is) becomes the
// text, the list closes and the search runs. The list's own handling would
// only close it, or complete the text.
class EnterOnOffers : public QObject {
 public:
  EnterOnOffers(QComboBox* box, QCompleter* completer, std::function<void()> on_enter)
      : QObject(completer), box_(box), completer_(completer), on_enter_(std::move(on_enter)) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // The key is the list's: no short-cut of the window takes it first.
    if (e->type() == QEvent::ShortcutOverride) {
      e->accept();
      return true;
    }
    QAbstractItemView* list = completer_->popup();
    const QModelIndex chosen = list->currentIndex();
    if (chosen.isValid() && list->selectionModel()->isSelected(chosen))
      box_->lineEdit()->setText(chosen.data(completer_->completionRole()).toString());
    // The search may refill the box (the history): the list closes after it.
    if (on_enter_) on_enter_();
    list->hide();
    return true;
  }

 private:
  QComboBox* box_;
  QCompleter* completer_;
  std::function<void()> on_enter_;
};

}  // namespace

void OfferHistory(QComboBox* box, std::function<QString()> clear_item, std::function<void()> on_enter) {
  auto* history = new HistoryOnly(std::move(clear_item), box);
  history->setSourceModel(box->model());
  auto* completer = new QCompleter(history, box);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setFilterMode(Qt::MatchStartsWith);
  box->setCompleter(completer);
  completer->popup()->installEventFilter(new EnterOnOffers(box, completer, std::move(on_enter)));
}
