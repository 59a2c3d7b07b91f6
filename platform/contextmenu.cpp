/*
 * Defines IID_IContextMenu, which MakeGuid parses once during static initialization.
 */
#include "platform/contextmenu.h"

namespace plat::com {

const GUID IID_IContextMenu = MakeGuid("{000214E4-0000-0000-C000-000000000046}");

}  // namespace plat::com
