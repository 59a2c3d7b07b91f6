// Stands in for the main program in the handler tests: writes how it was
// started (its arguments, one a line after their count, then its working
// folder) to the file FW_STUB_OUT names, whole or not at all.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("FW_STUB_OUT");
  if (!out) return 2;
  std::string text = std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + "\n";
  char cwd[PATH_MAX];
  text += getcwd(cwd, sizeof cwd) ? cwd : "?";
  text += "\n";
  const std::string tmp = std::string(out) + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return 1;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) return 1;
  return std::rename(tmp.c_str(), out) == 0 ? 0 : 1;
}
