// fwtool: create, index and search zones, run command texts and inspect the
// engine's files from the command line.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>

#include "tools/fwtool/fwtool.h"

namespace {
struct Entry {
  const char* usage;
  FwCommandFn fn;
  const char* summary;
  const char* help;
};
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> m;
  return m;
}

bool IsHelp(const char* arg) { return !std::strcmp(arg, "--help") || !std::strcmp(arg, "-h") || !std::strcmp(arg, "help"); }

void Help() {
  std::printf("usage: fwtool COMMAND [ARGS...]   (fwtool COMMAND --help for one command)\n\n");
  // The commands a user starts with (zone first), then the diagnostics.
  for (const char* word : {"zone", "search"}) {
    auto it = Commands().find(word);
    if (it != Commands().end() && it->second.summary) std::printf("  %-8s %s\n", word, it->second.summary);
  }
  for (const auto& [word, e] : Commands())
    if (e.summary && word != "zone" && word != "search") std::printf("  %-8s %s\n", word.c_str(), e.summary);
  std::printf("\nthe engine's parts, for diagnostics:\n");
  for (const auto& [word, e] : Commands())
    if (!e.summary) std::printf("  fwtool %s\n", e.usage);
}

void CommandHelp(const Entry& e) {
  std::printf("usage: fwtool %s\n", e.usage);
  if (e.help) std::printf("\n%s", e.help);
}
}  // namespace

FwCommandRegistrar::FwCommandRegistrar(const char* word, const char* usage, FwCommandFn fn, const char* summary,
                                       const char* help) {
  Commands()[word] = {usage, fn, summary, help};
}

int FwUsage(const char* word) {
  auto it = Commands().find(word);
  std::fprintf(stderr, "usage: fwtool %s\n", it == Commands().end() ? word : it->second.usage);
  return 2;
}

std::string FwReadStdin() {
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) s.append(buf, n);
  return s;
}

std::string FwEscapeControls(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int main(int argc, char** argv) {
  if (argc < 2 || IsHelp(argv[1])) {
    Help();
    return argc < 2 ? 2 : 0;
  }
  auto it = Commands().find(argv[1]);
  if (it == Commands().end()) {
    std::fprintf(stderr, "fwtool: unknown command '%s' (fwtool --help lists them)\n", argv[1]);
    return 2;
  }
  if (argc == 3 && (!std::strcmp(argv[2], "--help") || !std::strcmp(argv[2], "-h"))) {
    CommandHelp(it->second);
    return 0;
  }
  FwArgs args(argv + 2, argv + argc);
  try {
    return it->second.fn(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fwtool: %s\n", e.what());
    return 1;
  }
}
