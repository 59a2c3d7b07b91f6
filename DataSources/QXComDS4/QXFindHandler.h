// "QXComDS4.QXFindHandler": the file manager's handler that starts the main
// program. It adds no menu entries of its own; invoking it finds the
// installation folder in the registry (HKEY_LOCAL_MACHINE, value "Path" of
// the product's keys, newest version first) and starts the program file of
// that folder alone, with that folder as its working folder. The desktop
// action of the file manager reaches it through the program fwfind.
#pragma once

#include <string>
#include <vector>

#include "DataSources/framework/QXComServer.h"
#include "platform/contextmenu.h"

// The handler's own interface: IUnknown and nothing more.
class IQXFindHandler : public plat::com::IUnknown {
 protected:
  ~IQXFindHandler() = default;
};
extern const plat::com::GUID IID_IQXFindHandler;

// The program file in the installation folder.
inline constexpr const char* kFindHandlerProgram = "Fernix";

// The keys whose value "Path" names the installation folder, in the order
// they are read: each edition's versions 4.9.0 down to 4.1.0, the first
// edition's before the second's.
std::vector<std::string> FindHandlerInstallKeys();
// The first non-empty "Path" of those keys; empty when there is none.
std::string FindHandlerInstallPath();

// One program start: the program file, its arguments (argv[0] included) and
// its working folder.
struct QXProgramStart {
  std::string Program;
  std::vector<std::string> Args;
  std::string Folder;
};
// What invoking the handler starts: the installation folder's program,
// alone, in that folder. False when no folder is found, or when the folder
// found is not an absolute path (it would depend on the caller's folder).
bool FindHandlerStart(QXProgramStart& start);

class TQXFindHandlerImpl final : public QXComObjectRoot, public IQXFindHandler, public plat::com::IContextMenu {
 public:
  // A new object with one reference, as the class factory hands it out.
  static plat::com::IUnknown* Create();

  plat::com::HRESULT QueryInterface(const plat::com::GUID& iid, void** out) override;
  uint32_t AddRef() override { return AddRefRoot(); }
  uint32_t Release() override { return ReleaseRoot(); }

  // Adds nothing: success with no entries.
  plat::com::HRESULT QueryContextMenu(void* menu, uint32_t index, uint32_t first_id, uint32_t last_id,
                                      uint32_t flags) override;
  // Starts the program (see FindHandlerStart) and answers S_OK whether or
  // not anything was started; info is not read.
  plat::com::HRESULT InvokeCommand(const plat::com::CMINVOKECOMMANDINFO* info) override;
  // Describes no command: writes nothing and answers E_INVALIDARG.
  plat::com::HRESULT GetCommandString(uintptr_t command, uint32_t kind, uint32_t* reserved, char* buffer,
                                      uint32_t size) override;
};
