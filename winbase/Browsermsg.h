// The browser's message protocol: the parameter record of one search
// (stBROWSERPARAMS), its copy, the three private messages between the main
// window, the results browser, its page list, its side panels and the
// add-favorite dialog, their delivery (sent: handled before the send
// returns; posted: handled later from the event loop), and the browser's
// entry gate. The browser-wide flags are in Browserflags.h.
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "winbase/Browserflags.h"

class QWidget;

// Tells whether the object that holds it still exists: the holder's
// destruction ends it, and a copy of the holder gets a mark of its own.
class QXLifeMark {
 public:
  QXLifeMark() : alive_(std::make_shared<char>(0)) {}
  QXLifeMark(const QXLifeMark&) : QXLifeMark() {}
  QXLifeMark& operator=(const QXLifeMark&) { return *this; }
  std::weak_ptr<const char> Watch() const { return alive_; }

 private:
  std::shared_ptr<const char> alive_;
};

// The query, the zone and the paging and sorting state of one search. Every
// window that takes part keeps one as a member; the sender of a message owns
// the record it passes, the receiver reads it and may write the result
// counts back into it.
struct stBROWSERPARAMS {
  std::string Query;      // as typed or composed (Windows-1251)
  std::string Zone;       // zone name; with WM_BROWSER_PAGE kPageZones every zone name, each followed by CR LF
  int Count = 0;          // result documents that can be paged through
  int PerPage = 0;        // results per page (option DocsOnPage)
  int PageLinks = 0;      // page links shown at once (option PagesInList)
  int PageCount = 0;      // pages, set by the page list
  int Page = 0;           // current page, from 0
  bool OrderAZ = false;   // the "AZ" order button is down
  std::string SortField;  // the sort box's text: "SORT_None", "SORT_Relevancy" or a field title, localized

  // Not a field: lets a posted message see whether its record still exists.
  QXLifeMark Life;
};

// Copies every field of source into target (texts by value). Should a copy
// fail, the box "CopyBrowserInfo: Exception" is shown and the fields copied
// so far stay copied.
void CopyBrowserInfo(stBROWSERPARAMS& target, const stBROWSERPARAMS& source);

// The messages (their numbers are the ones every window uses).
inline constexpr int WM_BROWSER_SEARCH = 0x600;  // open: run a search, open a panel, hand over owner and record
inline constexpr int WM_BROWSER_PAGE = 0x601;    // update: a page, a zone list, a query, the sort controls
inline constexpr int WM_BROWSER_RESET = 0x602;   // close: hide and reset

// wparam codes of WM_BROWSER_SEARCH to the browser.
inline constexpr int kSearchRun = 0;        // run lparam's query (the main window's search button)
inline constexpr int kSearchFavorites = 1;  // open the favorites panel
inline constexpr int kSearchAdvanced = 2;   // open the advanced-search panel
// wparam codes of WM_BROWSER_PAGE.
inline constexpr int kPageSortOff = 0;  // to the page list: sort box and order buttons disabled
inline constexpr int kPageSortOn = 1;   // to the page list: enabled again
inline constexpr int kPageShow = 2;     // show / move to lparam's Page (to the favorites frame: reload)
inline constexpr int kPageZones = 3;    // lparam's Zone holds every zone name
inline constexpr int kPageQuery = 4;    // take lparam's Query and Zone, run nothing
// Code() of a wparam that names a window.
inline constexpr int kWParamWindow = -1;

class QXBrowserReceiver;

// The wparam of a message: a code, or a window (the sender, or the window a
// receiver answers from now on). A window wparam reads as kWParamWindow, so
// "any other value" branches take it.
class QXBrowserWParam {
 public:
  QXBrowserWParam(int code = kSearchRun) : code_(code) {}  // NOLINT: a code converts
  QXBrowserWParam(QXBrowserReceiver* window);             // NOLINT: a window converts

  int Code() const { return code_; }
  bool IsWindow() const { return code_ == kWParamWindow; }
  // The window while it exists; null for a code or a window that is gone.
  QXBrowserReceiver* Window() const;

 private:
  int code_;
  QXBrowserReceiver* window_ = nullptr;
  std::weak_ptr<const char> window_alive_;
};

// A window that takes part in the protocol: the browser, the page list, the
// side panels, the add-favorite dialog. It derives from its Qt class and from
// this one.
class QXBrowserReceiver {
 public:
  virtual ~QXBrowserReceiver() = default;
  // One of the three messages. params is the sender's record or null; valid
  // during the call only.
  virtual void BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) = 0;
  std::weak_ptr<const char> Watch() const { return life_.Watch(); }

 private:
  QXLifeMark life_;
};

// Runs the receiver's handler now; answers false (nothing runs) for a null
// receiver or a number that is not one of the three.
bool SendBrowserMessage(QXBrowserReceiver* to, int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params);
// Queues the message: the handler runs later from the event loop, unless
// the receiver or the record (when one is given) is gone by then. Answers
// false (nothing queued) as SendBrowserMessage does. Senders post only
// with a member record; a record that is gone by then drops the message.
bool PostBrowserMessage(QXBrowserReceiver* to, int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params);

// The browser's entry gate, the first thing its handler does; true when the
// browser goes on to handle the message:
// - WM_BROWSER_SEARCH while BrowserBusy: the information box
//   "MSG_QUERY_EXECUTED" (owned by browser), false; BrowserStop stays as it
//   is, so a Stop pressed during the running search is not lost. Otherwise
//   BrowserStop is cleared, true.
// - WM_BROWSER_PAGE while BrowserBusy: false, nothing else. Otherwise
//   BrowserStop is cleared, true.
// - WM_BROWSER_RESET: true (the browser does nothing with it).
bool BrowserEntryGate(QWidget* browser, int message);
