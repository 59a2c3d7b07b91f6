// The class table of QXComDS4 and its four entry points. Every class the
// library will hold is listed; a class is registered and handed out once its
// object exists: its row then names the creator, e.g.
//   {"QXHtml", "{2610F99A-...}", "QXHtml", &QXComCreate<QXHtmlImpl>},
// and until then the row's creator stays null.
#include "DataSources/QXComDS4/QXFileNames.h"
#include "DataSources/QXComDS4/QXFiles.h"
#include "DataSources/QXComDS4/QXFindHandler.h"
#include "DataSources/QXComDS4/QXMSWord.h"
#include "DataSources/QXComDS4/QXNetwork.h"
#include "DataSources/QXComDS4/QXText.h"
#include "DataSources/QXComDS4/Qxhtml.h"
#include "DataSources/QXComDS4/Qxrtf.h"
#include "DataSources/QXComDS4/Qxuniconv.h"
#include "DataSources/QXComDS4/server/Qxdataserver.h"
#include "DataSources/framework/QXComServer.h"

namespace {

// In this order; descriptions are the classes' names in the library's type
// information.
const QXComClass kClasses[] = {
    {"QXFiles", "{06782D8D-D3DC-48A0-8001-7BDFFBD05D2C}", "QXFiles", &QXComCreate<QXFilesImpl>},
    {"QXDataServer46", "{5BD54A40-9303-41A5-A1BE-04EF8A28F51A}", "QXDataServer", &QXComCreate<QXDataServerImpl>},
    {"QXMSWord", "{1694D47E-F280-4490-BA1F-3E87A99E4B3D}", "QXMSWord", &QXComCreate<QXMSWordImpl>},
    {"QXNetwork", "{D5FF737C-C568-48C4-B592-3AEB18B34214}", "QXNetwork", &QXComCreate<QXNetworkImpl>},
    {"QXHtml", "{2610F99A-9A6F-4566-A5DD-6CDA74664D79}", "QXHtml", &QXComCreate<QXHtmlImpl>},
    {"QXRTF", "{8345C938-CBB4-4B49-A0A1-54FEF4284729}", "QXRTF", &QXComCreate<QXRTFImpl>},
    {"QXText", "{1B530209-459F-432A-8DC4-75A7891B1E8C}", "QXText", &QXComCreate<QXTextImpl>},
    {"QXUniconv", "{E07987C9-BF2A-4A7B-AF86-9BBAE2CDF8BB}", "QXUniconv", &QXComCreate<QXUniconvImpl>},
    {"QXComDS4.QXFindHandler", "{A2F1366A-D99F-415E-80B6-47468B21779B}", "QXFindHandler", &TQXFindHandlerImpl::Create},
    {"QXFileNames", "{554395B0-5789-4824-811F-D7C69FCBD52C}", "QXFileNames", &QXComCreate<TQXFileNamesImpl>},
};

// The library's type information: its LIBID and version 1.0 go into each
// class's Typelib and Version keys.
QXComServer g_server(kClasses, "{2433F05C-E2ED-4194-823A-B4799578E78F}", "1.0");

}  // namespace

QXCOM_SERVER_ENTRY_POINTS(g_server)
