#include "shell/Main.h"

#include <QCloseEvent>

#include "shell/Qttext.h"
#include "shell/Qxlanguage.h"
#include "shell/Qxtranslate.h"

TFMain::TFMain(QWidget* parent) : QXUIForm(parent) {
  setObjectName("FMain");
  options_ = std::make_unique<QXOptions>();
  if (LanguageFilePath.empty()) LanguageFilePath = LanguageFileFor(options_->DefaultLanguage);
  ApplyFontCharset(this);
  setWindowTitle(QLookupText("MAIN_Fcaption"));
  resize(420, 300);
}

TFMain::~TFMain() = default;

void TFMain::Notify(int, QXDbStat*) {}

void TFMain::closeEvent(QCloseEvent* e) {
  options_->SaveOptions();
  QXUIForm::closeEvent(e);
}
