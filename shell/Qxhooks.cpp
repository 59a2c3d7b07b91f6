/*
 * Runs the hooks through a backend (the system one unless a test passes its own) and turns each
 * hook's callback into a QXHookEvent posted to one receiver, so notifications reach it on its own
 * thread. Start records the names of hooks that started, and Stop and the destructor stop only
 * those. ReadNotification reverses the posting by splitting the event's text into name=value
 * lines, which HookValue then searches.
 */
#include "shell/Qxhooks.h"

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <cstdio>

#include "platform/cp1251.h"
#include "platform/hooks/qxhooks.h"
#include "platform/ui.h"
#include "search/Qxqueryproxy.h"
#include "winbase/Qxlanguage.h"

namespace {

// The index is the hook's id: HookNameOf and HookIdOf both depend on this order and on there being
// three names.
constexpr const char* kHookNames[] = {"KeyHook", "IdleHook", "FileHook"};

// The interval value as a number; false (and a log line) when it is none.
bool IntervalOf(const std::string& hook, const QXStrings& values, int& interval) {
  const std::string text = HookValue(values, "Interval");
  int64_t v = 0;
  // A value that parses but does not fit an int is refused as well, e.g. "3000000000".
  if (!TryParseInt(text, v) || v < INT32_MIN || v > INT32_MAX) {
    std::fprintf(stderr, "%s: not started: the interval \"%s\" is not a number\n", hook.c_str(), text.c_str());
    return false;
  }
  interval = static_cast<int>(v);
  return true;
}

}  // namespace

QXHookEvent::QXHookEvent(int hook_id, std::string text)
    : QEvent(EventType()), hook_id_(hook_id), text_(std::move(text)) {}

QEvent::Type QXHookEvent::EventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QXHookManager::QXHookManager(QObject* receiver, plat::hooks::Backend* backend)
    : receiver_(receiver), backend_(backend ? backend : &plat::hooks::SystemBackend()) {
  QXHookEvent::EventType();  // registered on the GUI thread, before any hook thread asks
}

QXHookManager::~QXHookManager() {
  while (!started_.empty()) Stop(started_.front());
}

bool QXHookManager::Started(const std::string& name) const {
  return std::find(started_.begin(), started_.end(), name) != started_.end();
}

bool QXHookManager::Start(const std::string& name, QXStrings values) {
  if (Started(name)) Stop(name);
  QObject* receiver = receiver_;
  // Only the receiver pointer is captured, not the manager, and postEvent queues the event for the
  // receiver's thread, so a hook thread may call this while the GUI thread runs.
  const plat::hooks::Notify notify = [receiver](int id, std::string text) {
    QCoreApplication::postEvent(receiver, new QXHookEvent(id, std::move(text)));
  };
  bool ok = false;
  int interval = 0;
  if (name == "KeyHook") {
    // Exact, case-sensitive compare: "ctrlinsins" or a missing HotKey both give mode 1.
    ok = backend_->KeyHookStart(notify, HookValue(values, "HotKey") == "CtrlInsIns" ? 0 : 1);
  } else if (name == "IdleHook") {
    ok = IntervalOf(name, values, interval) && backend_->IdleHookStart(notify, interval);
  } else if (name == "FileHook") {
    if (!IntervalOf(name, values, interval)) return false;
    // The backend gets only the folder specifications: the first Interval entry (name compared
    // without case) is dropped from this copy, and the caller's list stays unchanged.
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (plat::EqualNoCase(it->substr(0, it->find('=')), "Interval")) {
        values.erase(it);
        break;
      }
    }
    ok = backend_->FileWatchStart(notify, values, interval);
  }
  // Only a hook that started is recorded, so Stop never calls the backend's stop for a hook whose
  // start failed.
  if (ok) started_.push_back(name);
  return ok;
}

void QXHookManager::Stop(const std::string& name) {
  const auto it = std::find(started_.begin(), started_.end(), name);
  if (it == started_.end()) return;
  if (name == "KeyHook")
    backend_->KeyHookStop();
  else if (name == "IdleHook")
    backend_->IdleHookStop();
  else if (name == "FileHook")
    backend_->FileWatchStop();
  started_.erase(it);
}

std::string QXHookManager::ReadNotification(QEvent* message, QXStrings& values) {
  if (!message || message->type() != QXHookEvent::EventType()) {
    plat::ui::MessageBox("Not hook message!", "");
    return std::string();
  }
  const auto* e = static_cast<const QXHookEvent*>(message);
  const std::string name = HookNameOf(e->HookId());
  if (name.empty()) return name;
  values.clear();
  std::string_view text = e->Text();
  // "a=1\r\nb=2\r\n" gives two entries and no empty one after the last CR LF; "a\r\n\r\nb" keeps
  // the empty middle line.
  while (!text.empty()) {
    const size_t end = text.find("\r\n");
    values.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  return name;
}

bool QXHookManager::Unavailable(const std::string& name, plat::hooks::Backend* backend) {
  // FileHook has no availability check here, so it always counts as available.
  const int id = name == "KeyHook" ? plat::hooks::kKeyHook : name == "IdleHook" ? plat::hooks::kIdleHook : -1;
  if (id < 0) return false;
  return !(backend ? backend : &plat::hooks::SystemBackend())->Unavailable(id).empty();
}

std::string QXHookManager::UnavailableHint(const std::string& name, plat::hooks::Backend* backend) {
  return Unavailable(name, backend) ? LookupText("OPTIONS_HookUnavailable") : std::string();
}

std::string HookNameOf(int id) {
  if (id >= 0 && id < 3) return kHookNames[id];
  plat::ui::MessageBox("Invalid hook id!", "");
  return std::string();
}

int HookIdOf(const std::string& name) {
  for (int i = 0; i < 3; ++i)
    if (name == kHookNames[i]) return i;
  plat::ui::MessageBox("Invalid hook name!", "");
  return -1;
}

std::string HookValue(const QXStrings& values, std::string_view name) {
  for (const std::string& e : values) {
    const size_t eq = e.find('=');
    // Entries without '=' are skipped, and the first match wins: "interval=5" answers "5" for
    // "Interval".
    if (eq != std::string::npos && plat::EqualNoCase(std::string_view(e).substr(0, eq), name)) return e.substr(eq + 1);
  }
  return std::string();
}

std::string HotKeySearchText(const QXStrings& values) {
  std::string text = TrimText(HookValue(values, "SelectedText"));
  // A single word stays unquoted; `say "hi" there` becomes `"say  hi  there"`.
  if (text.find(' ') != std::string::npos) {
    // The selection is one phrase: a quotation mark inside it, straight or
    // typographic, would end it early, and separates words as a blank does.
    for (char& c : text)
      if (c == '"' || IsQuoteMark(c)) c = ' ';
    text = "\"" + text + "\"";
  }
  return text;
}
