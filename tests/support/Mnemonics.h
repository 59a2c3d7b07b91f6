// The keyboard mnemonics a window shows: every label with a buddy has one,
// and no letter is taken twice among what shows at the same time (a tab of a
// QTabWidget shows alone; what lies outside the tabs shows with each).
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

namespace fwtest {

// The letter after a single "&" (upper case); a null QChar when there is
// none ("&&" is an ampersand shown).
inline QChar MnemonicOf(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return text[i + 1].toUpper();
  }
  return QChar();
}

// The problems of window's mnemonics, one line each: a label with a buddy
// without one, or a letter two texts that show together take.
inline std::vector<std::string> MnemonicProblems(QWidget* window) {
  // The tab page a widget lies on; null outside any.
  const auto page_of = [window](const QWidget* w) -> const QWidget* {
    for (; w && w != window; w = w->parentWidget())
      if (w->parentWidget() && qobject_cast<const QStackedWidget*>(w->parentWidget()) &&
          qobject_cast<const QTabWidget*>(w->parentWidget()->parentWidget()))
        return w;
    return nullptr;
  };
  std::vector<std::string> problems;
  std::map<const QWidget*, std::vector<std::pair<QChar, QString>>> by_page;
  const auto add = [&](const QWidget* where, const QString& text) {
    const QChar c = MnemonicOf(text);
    if (!c.isNull()) by_page[page_of(where)].push_back({c, text});
  };
  for (QLabel* l : window->findChildren<QLabel*>()) {
    if (!l->buddy()) continue;
    if (MnemonicOf(l->text()).isNull())
      problems.push_back("no mnemonic: " + l->objectName().toStdString() + " \"" + l->text().toStdString() + "\"");
    add(l, l->text());
  }
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) add(b, b->text());
  for (QGroupBox* g : window->findChildren<QGroupBox*>())
    if (g->isCheckable()) add(g, g->title());
  for (QMenuBar* bar : window->findChildren<QMenuBar*>())
    for (QAction* a : bar->actions()) add(bar, a->text());
  const auto& common = by_page[nullptr];
  for (const auto& [page, list] : by_page) {
    std::vector<std::pair<QChar, QString>> shown = list;
    if (page) shown.insert(shown.end(), common.begin(), common.end());
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j)
        if (shown[i].first == shown[j].first)
          problems.push_back("\"" + shown[i].second.toStdString() + "\" and \"" + shown[j].second.toStdString() +
                             "\" share " + QString(shown[i].first).toStdString());
  }
  return problems;
}

// MnemonicProblems of window, one per line; empty when there are none.
inline std::string MnemonicReport(QWidget* window) {
  std::string out;
  for (const std::string& p : MnemonicProblems(window)) out += p + "\n";
  return out;
}

}  // namespace fwtest
