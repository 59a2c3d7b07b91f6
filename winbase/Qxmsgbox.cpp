/*
 * Sends every warning, notice and question to the installed sink, or else to one form of each
 * kind, made on first use and deleted when the application ends.
 */
#include "winbase/Qxmsgbox.h"

#include <QCoreApplication>
#include <QPointer>

#include "winbase/Confirm.h"
#include "winbase/Warning.h"

namespace {

QXMessageSink* g_sink = nullptr;
// QPointer becomes null when its form is deleted, so the checks below then make a new form.
QPointer<TFWarning> g_warning;
QPointer<TFConfirm> g_confirm;

void EnsureCleanup() {
  // Registered at most once, however often the forms are remade.
  static bool added = false;
  if (!added) {
    // The forms belong to the application: gone with it.
    qAddPostRoutine(ReleaseMessageForms);
    added = true;
  }
}

}  // namespace

QXMessageSink* SetMessageSink(QXMessageSink* sink) {
  QXMessageSink* old = g_sink;
  g_sink = sink;
  return old;
}

TFWarning* WarningForm() {
  if (!g_warning) {
    EnsureCleanup();
    g_warning = new TFWarning();
  }
  return g_warning;
}

TFConfirm* ConfirmForm() {
  if (!g_confirm) {
    EnsureCleanup();
    g_confirm = new TFConfirm();
  }
  return g_confirm;
}

void ReleaseMessageForms() {
  // Deleting a null pointer does nothing, so this holds for forms never made.
  delete g_warning.data();
  delete g_confirm.data();
}

void ShowWarning(QWidget* owner, const std::string& text) {
  // With a sink installed no form is made.
  if (g_sink) return g_sink->Message(QXMessageSink::kWarning, owner, text);
  WarningForm()->Run(TFWarning::kWarning, owner, text);
}

void ShowInformation(QWidget* owner, const std::string& text) {
  if (g_sink) return g_sink->Message(QXMessageSink::kInformation, owner, text);
  WarningForm()->Run(TFWarning::kInformation, owner, text);
}

bool ConfirmBox(QWidget* owner, const std::string& text) {
  if (g_sink) return g_sink->Confirm(owner, text);
  return ConfirmForm()->Run(owner, text);
}
