// The real watchers behind QXHookManager.
#include "platform/hooks/qxhooks.h"

namespace plat::hooks {
namespace {

// Forwards each Backend call unchanged to the free functions of the hooks and keeps no state of
// its own.
class System : public Backend {
 public:
  bool KeyHookStart(const Notify& notify, int mode) override { return QXKeyHookStart(notify, mode); }
  void KeyHookStop() override { QXKeyHookStop(); }
  bool IdleHookStart(const Notify& notify, int interval) override { return QXIdleHookStart(notify, interval); }
  void IdleHookStop() override { QXIdleHookStop(); }
  bool FileWatchStart(const Notify& notify, const std::vector<std::string>& values, int interval) override {
    return hooks::FileWatchStart(notify, values, interval);
  }
  void FileWatchStop() override { hooks::FileWatchStop(); }
  // Only the key and idle hooks have reasons; the file hook, or any other id, answers empty, which
  // means it can run.
  std::string Unavailable(int hook_id) override {
    if (hook_id == kKeyHook) return KeyHookUnavailable();
    if (hook_id == kIdleHook) return IdleHookUnavailable();
    return std::string();
  }
};

}  // namespace

Backend& SystemBackend() {
  // Made on the first call and shared by every caller after it.
  static System system;
  return system;
}

}  // namespace plat::hooks
