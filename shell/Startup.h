// Start-up of the program: the process-wide values every later step needs,
// the single-instance rule, the program's forms in their fixed order, the
// event loop, and what an exception that reaches the program's edge does.
#pragma once

#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

// The application values (vendor, product, version, user root) from a
// configuration text of "name=value" lines, as the kernel reads them.
void ApplyAppConfig(const std::string& config);
// The language-key suffix "TR", the program folder, and the application
// values of the default configuration.
void InitProgramValues();

// The rule for an exception that reaches the program's edge (out of the
// start-up, the forms' creation or an event handler): true, the program
// ends, when its message begins with "Abnormal" (case counts); any other one
// is logged and dropped.
bool ExceptionEndsProgram(const std::string& message);
// Appends a line to the program's log (<AppName>.log in the user's state
// folder, plat::path::StateDir()) and to stderr.
void LogProgramEvent(const std::string& text);
// True once this process wrote a line to the program's log: the log is then
// no earlier run's alone (a start that took over from an instance that does
// not answer logged why), and the user interface keeps it.
bool ProgramLoggedThisStart();

// The program's application object: the event loop that a Terminate before
// it starts never runs, and exceptions of event handlers caught before they
// reach Qt (logged; an "Abnormal..." one terminates).
class QXApplication : public QApplication {
  Q_OBJECT

 public:
  QXApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  // The event loop ends, or never starts when it has not yet.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // The event loop until Terminate (or the last window closes); at once
  // when terminated already.
  int Run();
  // From now on a SIGTERM (a log-out, a service manager) is not the end of
  // the process: it arrives as ExitRequested on the GUI thread.
  void WatchTermination();

 signals:
  // The session asks the program to end (SIGTERM). The program handles it
  // as the main window's exit request (RequestProgramExit).
  void ExitRequested();

 private:
  bool terminated_ = false;
};

// What a termination request does: the main window is closed as its Exit
// command closes it; without one (or when the window accepts the close at
// once) the event loop ends.
void RequestProgramExit();

// QXApplication::Terminate of the running program; quit() of any other
// application object (tests).
void TerminateApplication();

// The program's forms: made in the order of the Create calls, each kept in
// its process-wide pointer, destroyed last made first when the program ends
// (the pointers then become null).
class QXForms {
 public:
  QXForms() = default;
  ~QXForms();
  QXForms(const QXForms&) = delete;
  QXForms& operator=(const QXForms&) = delete;

  template <class Form>
  Form* Create(Form*& pointer) {
    auto* form = new Form();
    pointer = form;
    forms_.push_back({form, [&pointer] { pointer = nullptr; }});
    return form;
  }

 private:
  struct Entry {
    QWidget* form;
    std::function<void()> forget;
  };
  std::vector<Entry> forms_;
};

// The program: start-up values, the single-instance rule (a later start
// hands its arguments to the running one and answers 0 without a window),
// the forms that create_forms makes (the main window first; program/
// Fernix.cpp lists them), the main window shown unless it says otherwise,
// then the event loop. Answers 0 in every case that returns.
int RunFernix(int argc, char** argv, const std::function<void(QXForms&)>& create_forms);
