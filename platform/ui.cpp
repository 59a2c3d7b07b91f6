/*
 * Sends message boxes and message pumping to the installed Host, but only on the thread that last
 * called SetHost. Any other call prints the box to stderr in UTF-8 and gives its default answer.
 */
#include "platform/ui.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/cp1251.h"

namespace plat::ui {

namespace {
std::atomic<Host*> g_host{nullptr};
std::atomic<std::thread::id> g_host_thread{};
}  // namespace

Host* SetHost(Host* host) {
  // The thread is recorded even when host is null.
  g_host_thread = std::this_thread::get_id();
  return g_host.exchange(host);
}

int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) {
  Host* h = g_host.load();
  // Only the thread that installed the host may show a window.
  if (h && g_host_thread.load() == std::this_thread::get_id()) return h->MessageBox(text, caption, buttons, icon);
  std::fprintf(stderr, "[%s] %s\n", Cp1251ToUtf8(caption).c_str(), Cp1251ToUtf8(text).c_str());
  // OK-Cancel answers Cancel, both yes/no kinds answer No, and any other buttons value answers OK.
  switch (buttons) {
    case kOkCancel: return kAnswerCancel;
    case kYesNo:
    case kYesNoCancel: return kAnswerNo;
    default: return kAnswerOk;
  }
}

void ProcessMessages() {
  Host* h = g_host.load();
  if (h && g_host_thread.load() == std::this_thread::get_id()) h->ProcessMessages();
}

}  // namespace plat::ui
