/*
 * Reads the "Path" value of each edition's version keys in turn to find the installation folder,
 * turns it into one program start, and runs that start when the context-menu handler is invoked.
 * FindHandlerInstallKeys feeds FindHandlerInstallPath, which feeds FindHandlerStart. The COM
 * object exposes IUnknown and IContextMenu over QXComObjectRoot's reference count.
 */
#include "DataSources/QXComDS4/QXFindHandler.h"

#include "core/Qxreg.h"
#include "platform/path.h"
#include "platform/process.h"

using namespace plat::com;

const GUID IID_IQXFindHandler = MakeGuid("{8F8DDC27-5951-4AD3-9C5F-CBB401651CF1}");

namespace {

constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);

// The product's editions, in the order their keys are read.
constexpr const char* kEditionKeys[] = {
    "SOFTWARE\\iFernwhistle\\The Fernwhistle! Pro\\4.",
    "SOFTWARE\\iFernwhistle\\The Fernwhistle!\\4.",
};

}  // namespace

std::vector<std::string> FindHandlerInstallKeys() {
  std::vector<std::string> keys;
  // Eighteen keys in all, nine per edition.
  for (const char* edition : kEditionKeys)
    for (int n = 9; n >= 1; --n) keys.push_back(edition + std::to_string(n) + ".0");
  return keys;
}

std::string FindHandlerInstallPath() {
  for (const std::string& key : FindHandlerInstallKeys()) {
    std::string path = RegReadString(kHKLM, key, "Path");
    // The first key with a non-empty value wins; an empty value is passed over like a missing one.
    if (!path.empty()) return path;
  }
  return std::string();
}

bool FindHandlerStart(QXProgramStart& start) {
  const std::string folder = FindHandlerInstallPath();
  if (folder.empty() || !plat::path::IsAbsolute(folder)) return false;
  // Folder is kept without a trailing separator, and the program path is joined onto that stripped
  // form.
  start.Folder = plat::path::StripTrailingSep(folder);
  start.Program = plat::path::Join(start.Folder, kFindHandlerProgram);
  // The only argument is argv[0], the program's full path.
  start.Args = {start.Program};
  return true;
}

// The cast picks the IQXFindHandler branch, so the returned IUnknown is unambiguous between the
// two interface bases.
IUnknown* TQXFindHandlerImpl::Create() { return static_cast<IQXFindHandler*>(new TQXFindHandlerImpl()); }

HRESULT TQXFindHandlerImpl::QueryInterface(const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown is answered through the same base that Create hands out, so identity comparisons of
  // IUnknown pointers agree.
  if (iid == IID_IUnknown || iid == IID_IQXFindHandler) {
    *out = static_cast<IQXFindHandler*>(this);
  } else if (iid == IID_IContextMenu) {
    *out = static_cast<IContextMenu*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // A reference is added only on success, for the interface written to out.
  AddRef();
  return S_OK;
}

HRESULT TQXFindHandlerImpl::QueryContextMenu(void*, uint32_t, uint32_t, uint32_t, uint32_t) { return S_OK; }

HRESULT TQXFindHandlerImpl::InvokeCommand(const CMINVOKECOMMANDINFO*) {
  // The program gets its folder as its own working folder; the caller's
  // stays as it is, and nothing passes through a shell.
  try {
    QXProgramStart start;
    // When no folder is found, nothing starts and the call still succeeds.
    if (FindHandlerStart(start)) plat::process::Start(start.Args, start.Folder);
  } catch (...) {
    // Nothing the handler meets crosses the interface.
  }
  return S_OK;
}

HRESULT TQXFindHandlerImpl::GetCommandString(uintptr_t, uint32_t, uint32_t*, char*, uint32_t) { return kInvalidArg; }
