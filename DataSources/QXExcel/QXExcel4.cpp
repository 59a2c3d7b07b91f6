// The class table of QXExcel4 and its four entry points: the workbook
// converter "QXExcel".
#include "DataSources/QXExcel/QXExcelImpl.h"
#include "DataSources/framework/QXComServer.h"

namespace {

const QXComClass kClasses[] = {
    {"QXExcel", "{F83D86BE-1B23-4186-B835-50F4A53DFC2B}", "Fernwhistle Excel files access object",
     &QXComCreate<TQXExcelImpl>},
};

// The library's type information: LIBID and version 1.0.
QXComServer g_server(kClasses, "{9AE6995C-F504-466A-8960-E77B649B9079}", "1.0");

}  // namespace

QXCOM_SERVER_ENTRY_POINTS(g_server)
