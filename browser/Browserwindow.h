// The results browser as the other windows reach it: the receiver that the
// main window sends and posts its browser messages to. The browser window
// sets it while it exists; null otherwise. Defined here, in a header alone,
// so a window reaches the browser without knowing its class. GUI thread only.
#pragma once

#include "browser/Browsermsg.h"

inline QXBrowserReceiver* BrowserWindow = nullptr;
