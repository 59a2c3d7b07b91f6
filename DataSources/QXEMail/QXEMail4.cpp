// The class table of QXEMail4 and its four entry points: the message
// converter "QXEMail", the message container source "QXMime" and the
// mail-store place source "QXOutlookMapi".
#include "DataSources/QXEMail/sources/QXEMailImpl.h"
#include "DataSources/QXEMail/sources/QXMimeImpl.h"
#include "DataSources/QXEMail/sources/QXOutlookMapiImpl.h"
#include "DataSources/framework/QXComServer.h"

namespace {

const QXComClass kClasses[] = {
    {"QXEMail", "{105B6B3D-B8A0-4E46-A473-F272D2E44D22}", "iFernwhistle EMail messages converter",
     &QXComCreate<TQXEMailImpl>},
    {"QXMime", "{D677B368-FBC3-4220-9E24-E82933F97AC2}", "iFernwhistle EMail messages converter",
     &TQXMimeImpl::Create},
    {"QXOutlookMapi", "{7C0E5B52-3D1F-4B8E-9A61-2F4C8D0B6E13}", "iFernwhistle mail stores", &QXComCreate<TQXOutlookMapiImpl>},
};

// The library's type information: LIBID and version 1.0.
QXComServer g_server(kClasses, "{6B32A011-D71F-4F45-A832-08F4491BA2FB}", "1.0");

}  // namespace

QXCOM_SERVER_ENTRY_POINTS(g_server)
