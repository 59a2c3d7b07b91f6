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
};
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> m;
  return m;
}

void Help() {
  std::printf("usage: fwtool COMMAND [ARGS...]\n\ncommands:\n");
  for (const auto& [word, e] : Commands()) std::printf("  fwtool %s\n", e.usage);
}
}  // namespace

FwCommandRegistrar::FwCommandRegistrar(const char* word, const char* usage, FwCommandFn fn) {
  Commands()[word] = {usage, fn};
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
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    Help();
    return argc < 2 ? 2 : 0;
  }
  auto it = Commands().find(argv[1]);
  if (it == Commands().end()) {
    std::fprintf(stderr, "fwtool: unknown command '%s' (fwtool --help lists them)\n", argv[1]);
    return 2;
  }
  FwArgs args(argv + 2, argv + argc);
  try {
    return it->second.fn(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fwtool: %s\n", e.what());
    return 1;
  }
}
