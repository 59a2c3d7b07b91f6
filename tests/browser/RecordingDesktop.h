// A desktop for the browser's tests: records what the commands ask of it
// ("open X", "explore X", "start A|B|C") and answers file types and
// applications from tables the test fills. Installs itself for its life.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "browser/Desktopcalls.h"

namespace fwtest {

class RecordingDesktop : public QXDesktopCalls {
 public:
  RecordingDesktop() : before_(SetDesktopCalls(this)) {}
  ~RecordingDesktop() override { SetDesktopCalls(before_); }

  bool Open(const std::string& target) override {
    calls.push_back("open " + target);
    return true;
  }
  bool Explore(const std::string& folder) override {
    calls.push_back("explore " + folder);
    return true;
  }
  bool Start(const std::vector<std::string>& argv) override {
    std::string line = "start ";
    for (size_t i = 0; i < argv.size(); ++i) line += (i ? "|" : "") + argv[i];
    calls.push_back(line);
    return true;
  }
  std::string MimeType(const std::string& file) override {
    const size_t dot = file.rfind('.');
    const auto it = types.find(dot == std::string::npos ? std::string() : file.substr(dot));
    return it == types.end() ? std::string() : it->second;
  }
  std::string DefaultExec(const std::string& mime) override {
    const auto it = apps.find(mime);
    return it == apps.end() || it->second.empty() ? std::string() : it->second.front().Exec;
  }
  bool DefaultTerminal(const std::string& mime) override {
    const auto it = apps.find(mime);
    return it != apps.end() && !it->second.empty() && it->second.front().Terminal;
  }
  std::vector<plat::desktop::Application> Applications(const std::string& mime) override {
    const auto it = apps.find(mime);
    return it == apps.end() ? std::vector<plat::desktop::Application>{} : it->second;
  }

  std::vector<std::string> calls;
  // Extension (".txt") -> MIME type; MIME type -> applications, default first.
  std::map<std::string, std::string> types;
  std::map<std::string, std::vector<plat::desktop::Application>> apps;

 private:
  QXDesktopCalls* before_;
};

}  // namespace fwtest
