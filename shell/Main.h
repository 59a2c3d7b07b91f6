// TFMain: the main window ("FMain"). For now an empty window with the
// program's caption; it owns the options (the user-interface facade will take
// them over) and saves them when it closes.
#pragma once

#include <memory>

#include "shell/Qxoptions.h"
#include "shell/Qxuiform.h"

class TFMain : public QXUIForm {
  Q_OBJECT

 public:
  // Loads the options and, unless a language was chosen already, selects the
  // language file named by DefaultLanguage.
  explicit TFMain(QWidget* parent = nullptr);
  ~TFMain() override;

  void Notify(int code, QXDbStat* stat) override;
  QXOptions* Options() const { return options_.get(); }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  std::unique_ptr<QXOptions> options_;
};
