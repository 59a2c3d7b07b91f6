// Scene registry of fwshot: every scene file registers named scenes (a form
// with its fixture data and state) with FWSHOT_SCENE; no central list to
// edit. A scene runs inside fwshot's private settings (HOME and the XDG
// folders point into a temporary folder) with the chosen language loaded.
#pragma once

#include <string>

class QWidget;

struct FwShotEnv {
  std::string root;      // the private folder, removed afterwards
  std::string language;  // the language name given (English by default)
  // A path below root; WriteFile makes the parent folders.
  std::string Path(const std::string& rel) const;
  std::string WriteFile(const std::string& rel, const std::string& data) const;
  // A sample text for the scene in the chosen language (both given as
  // UTF-8): the Russian one for Russian, else the English one; as
  // Windows-1251 bytes, the form engine texts take.
  std::string Sample(const char* english, const char* russian) const;
};

// Builds the scene's top-level window in its state; fwshot shows it (unless
// the scene did), takes its picture and deletes it.
using FwSceneFn = QWidget* (*)(FwShotEnv& env);

struct FwSceneRegistrar {
  FwSceneRegistrar(const char* name, const char* about, FwSceneFn fn);
};

#define FWSHOT_CONCAT2(a, b) a##b
#define FWSHOT_CONCAT(a, b) FWSHOT_CONCAT2(a, b)
#define FWSHOT_SCENE(name, about, fn) \
  static const FwSceneRegistrar FWSHOT_CONCAT(fwshot_registrar_, __LINE__)(name, about, fn)
