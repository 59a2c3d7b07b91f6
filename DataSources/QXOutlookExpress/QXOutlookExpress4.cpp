// The class table of QXOutlookExpress4 and its four entry points: the
// mailbox store source "QXOutlookExpress".
#include "DataSources/QXOutlookExpress/QXOutlookExpress4Impl.h"
#include "DataSources/framework/QXComServer.h"

namespace {

const QXComClass kClasses[] = {
    {"QXOutlookExpress", "{D6E94035-F7E4-4BDE-AF60-CE6D8F9CB074}", "", &QXComCreate<TQXOutlookExpress4Impl>},
};

// The library's type information: LIBID and version 1.0.
QXComServer g_server(kClasses, "{92573ACB-C64B-4D06-BF06-B2C010F9D936}", "1.0");

}  // namespace

QXCOM_SERVER_ENTRY_POINTS(g_server)
