// Command registry of fwtool: every command file registers one command word.
#pragma once

#include <string>
#include <vector>

using FwArgs = std::vector<std::string>;
using FwCommandFn = int (*)(const FwArgs& args);

struct FwCommandRegistrar {
  // summary: one line for the top of "fwtool --help" (the commands a user
  // starts with); help: what "fwtool WORD --help" prints after the usage.
  FwCommandRegistrar(const char* word, const char* usage, FwCommandFn fn, const char* summary = nullptr,
                     const char* help = nullptr);
};

#define FWTOOL_CONCAT2(a, b) a##b
#define FWTOOL_CONCAT(a, b) FWTOOL_CONCAT2(a, b)
#define FWTOOL_COMMAND(word, usage, fn) \
  static const FwCommandRegistrar FWTOOL_CONCAT(fwtool_registrar_, __LINE__)(word, usage, fn)
// A command a user starts with, listed first with its summary.
#define FWTOOL_MAIN_COMMAND(word, summary, usage, help, fn) \
  static const FwCommandRegistrar FWTOOL_CONCAT(fwtool_registrar_, __LINE__)(word, usage, fn, summary, help)

// The exit status of a command stopped by Ctrl-C: what a shell reports for
// a program ended by SIGINT (128 + 2).
inline constexpr int kFwExitInterrupted = 130;

// Prints "usage: fwtool <usage>" of the word to stderr; answers 2.
int FwUsage(const char* word);
// Reads all of stdin as bytes.
std::string FwReadStdin();
// Control bytes, and a backslash followed by "x", as \xNN, so any bytes
// print on one line and every "\x" printed is an escape.
// With utf8 the text is taken as UTF-8: the bytes of an invalid sequence
// and of a C1 control character are written as \xNN too, so nothing but
// whole, printable characters reaches the terminal.
std::string FwEscapeControls(const std::string& s, bool utf8 = false);
