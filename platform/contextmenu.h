// The file manager's side of a context-menu handler: IContextMenu as an
// abstract class with the operation order of the interface it stands for.
// A file manager here reaches a handler through a desktop action that runs a
// small program, which creates the handler by its ProgID and invokes it.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace plat::com {

// What a file manager tells a handler about one invocation; handlers here
// do not read it.
struct CMINVOKECOMMANDINFO;

class IContextMenu : public IUnknown {
 public:
  // Adds the handler's entries to menu; answers a success code whose low
  // word counts the entries added.
  virtual HRESULT QueryContextMenu(void* menu, uint32_t index, uint32_t first_id, uint32_t last_id,
                                   uint32_t flags) = 0;
  virtual HRESULT InvokeCommand(const CMINVOKECOMMANDINFO* info) = 0;
  virtual HRESULT GetCommandString(uintptr_t command, uint32_t kind, uint32_t* reserved, char* buffer,
                                   uint32_t size) = 0;

 protected:
  ~IContextMenu() = default;
};

extern const GUID IID_IContextMenu;

}  // namespace plat::com
