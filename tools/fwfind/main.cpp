// fwfind: what the file manager's action runs. Like a file manager invoking
// a context-menu handler, it creates the class "QXComDS4.QXFindHandler" by
// its ProgID and invokes its command: the handler finds the installation
// folder in the registry and starts the main program from there. Arguments
// are ignored. Exit status 0 when the handler was invoked, 1 when it could
// not be created.
#include <cstdio>

#include "platform/com.h"
#include "platform/contextmenu.h"

using namespace plat::com;

int main() {
  GUID clsid;
  HRESULT hr = CLSIDFromProgID("QXComDS4.QXFindHandler", clsid);
  IContextMenu* menu = nullptr;
  if (Succeeded(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu, reinterpret_cast<void**>(&menu));
  if (!Succeeded(hr) || !menu) {
    std::fprintf(stderr, "fwfind: the handler QXComDS4.QXFindHandler is not available (0x%08X)\n",
                 static_cast<unsigned>(hr));
    return 1;
  }
  hr = menu->InvokeCommand(nullptr);
  menu->Release();
  return Succeeded(hr) ? 0 : 1;
}
