/*
 * Implements the browser's message protocol: it copies parameter records, gives window wparams a
 * liveness check, delivers messages at once or through the event loop, and runs the entry gate. A
 * posted message captures weak references to the life marks of its receiver and record, so it is
 * dropped if either is destroyed before the event loop reaches it.
 */
#include "winbase/Browsermsg.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <exception>

#include "core/Qxapp.h"
#include "platform/ui.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"

void CopyBrowserInfo(stBROWSERPARAMS& target, const stBROWSERPARAMS& source) {
  // Self-assignment is skipped. Life is never copied, so the target keeps its own mark.
  if (&target == &source) return;
  try {
    target.Query = source.Query;
    target.Zone = source.Zone;
    target.Count = source.Count;
    target.PerPage = source.PerPage;
    target.PageLinks = source.PageLinks;
    target.PageCount = source.PageCount;
    target.Page = source.Page;
    target.OrderAZ = source.OrderAZ;
    target.SortField = source.SortField;
  } catch (const std::exception&) {
    // A throw leaves the fields copied before it in place and the rest unchanged.
    plat::ui::MessageBox("CopyBrowserInfo: Exception", AppName, plat::ui::kOk, plat::ui::kIconError);
  }
}

QXBrowserWParam::QXBrowserWParam(QXBrowserReceiver* window)
    : code_(kWParamWindow), window_(window), window_alive_(window ? window->Watch() : std::weak_ptr<const char>()) {}

// The raw pointer is handed out only while the window's mark is alive.
QXBrowserReceiver* QXBrowserWParam::Window() const { return window_alive_.expired() ? nullptr : window_; }

namespace {

bool IsBrowserMessage(int message) {
  return message == WM_BROWSER_SEARCH || message == WM_BROWSER_PAGE || message == WM_BROWSER_RESET;
}

}  // namespace

bool SendBrowserMessage(QXBrowserReceiver* to, int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) {
  if (!to || !IsBrowserMessage(message)) return false;
  to->BrowserMessage(message, wparam, params);
  return true;
}

bool PostBrowserMessage(QXBrowserReceiver* to, int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) {
  // Without an application object there is no event loop to queue the call on.
  if (!to || !IsBrowserMessage(message) || !QCoreApplication::instance()) return false;
  std::weak_ptr<const char> to_alive = to->Watch();
  std::weak_ptr<const char> params_alive = params ? params->Life.Watch() : std::weak_ptr<const char>();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [=] {
        // Liveness is checked when the call runs, not when it is posted; a null params needs no
        // check.
        if (to_alive.expired() || (params && params_alive.expired())) return;
        to->BrowserMessage(message, wparam, params);
      },
      Qt::QueuedConnection);
  return true;
}

bool BrowserEntryGate(QWidget* browser, int message) {
  switch (message) {
    case WM_BROWSER_SEARCH:
      if (BrowserBusy) {
        ShowInformation(browser, LookupText("MSG_QUERY_EXECUTED"));
        // BrowserStop is left unchanged here, so a Stop pressed during the running search still
        // counts.
        return false;
      }
      BrowserStop = false;
      return true;
    case WM_BROWSER_PAGE:
      if (BrowserBusy) return false;
      BrowserStop = false;
      return true;
    // WM_BROWSER_RESET passes, and so does any other number.
    default:
      return true;
  }
}
