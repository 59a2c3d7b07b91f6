// The results browser as the other windows reach it without knowing its
// class: the receiver that the main window sends and posts its browser
// messages to, and the form it forwards its zones' index events to
// (QXUIForm::Notify). The browser window sets both while it exists; null
// otherwise. Defined here, in a header alone. GUI thread only.
#pragma once

#include "winbase/Browsermsg.h"

class QXUIForm;

inline QXBrowserReceiver* BrowserWindow = nullptr;
inline QXUIForm* BrowserForm = nullptr;
