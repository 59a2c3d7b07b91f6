/*
 * Routes desktop actions (opening files, starting programs, looking up MIME handlers) through a
 * replaceable QXDesktopCalls object: DesktopCalls returns the current one, SetDesktopCalls swaps
 * it, and passing null restores the built-in session object. RunSourceCommand and
 * RunExploreApplication check a command text before starting anything. KeepForOpening copies a
 * file into a fresh folder and records that folder for RemoveKeptFiles.
 */
#include "browser/Desktopcalls.h"

#include <cstdio>
#include <filesystem>

#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/sysinfo.h"

namespace {

QXDesktopCalls g_session;
QXDesktopCalls* g_calls = &g_session;

std::string RealPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::canonical(path, ec);
  // An unresolvable path yields an empty string, so callers compare against empty.
  return ec ? std::string() : p.string();
}

void LogRefused(const char* what, const std::string& text) {
  std::fprintf(stderr, "Fernix: %s not run: \"%s\"\n", what, text.c_str());
}

// The folders of the kept copies. They outlive the program (the program
// that opens a copy may read it long after), until CreateOpenedCopyDir
// removes them by age; tests remove their own.
struct KeptFolders {
  std::vector<std::string> folders;
  void Clear() {
    for (const std::string& f : folders) {
      std::error_code ec;
      std::filesystem::remove_all(f, ec);
    }
    folders.clear();
  }
};
KeptFolders& Kept() {
  // The function-local static is built on first use rather than at program start.
  static KeptFolders kept;
  return kept;
}

}  // namespace

bool QXDesktopCalls::Open(const std::string& target) { return plat::desktop::Open(target); }

bool QXDesktopCalls::Explore(const std::string& folder) { return plat::desktop::Explore(folder); }

bool QXDesktopCalls::Start(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<std::string> args = argv;
  // The program name is resolved by FindProgram; an empty result means it was not found, and
  // nothing starts.
  args[0] = plat::sysinfo::FindProgram(argv[0]);
  return !args[0].empty() && plat::process::Start(args, std::string());
}

std::string QXDesktopCalls::MimeType(const std::string& file) { return plat::desktop::MimeTypeForFileName(file); }

std::string QXDesktopCalls::DefaultExec(const std::string& mime) {
  return mime.empty() ? std::string() : plat::desktop::DefaultApplicationExec(mime);
}

bool QXDesktopCalls::DefaultTerminal(const std::string& mime) {
  return !mime.empty() && plat::desktop::DefaultApplicationTerminal(mime);
}

std::vector<plat::desktop::Application> QXDesktopCalls::Applications(const std::string& mime) {
  return plat::desktop::ApplicationsForMimeType(mime);
}

QXDesktopCalls& DesktopCalls() { return *g_calls; }

QXDesktopCalls* SetDesktopCalls(QXDesktopCalls* calls) {
  // The built-in object is reported as null, so passing the returned value back to SetDesktopCalls
  // restores the session object.
  QXDesktopCalls* before = g_calls == &g_session ? nullptr : g_calls;
  g_calls = calls ? calls : &g_session;
  return before;
}

bool RunSourceCommand(const std::string& command) {
  if (command.empty()) return false;
  // An existing file is opened with its default handler; anything else is treated as a command
  // line.
  if (plat::fileio::FileExists(command)) return DesktopCalls().Open(command);
  const std::vector<std::string> argv = plat::desktop::SplitExec(command);
  if (!argv.empty() && plat::path::IsAbsolute(argv[0]) && plat::fileio::IsExecutableFile(argv[0])) {
    // Only the program's own helpers (the message viewer) are started.
    const std::string program_dir = RealPath(plat::path::ProgramDir());
    // Both paths are canonicalized, so symlinks and ".." cannot make a program look as if it were
    // elsewhere; an empty program_dir refuses every command.
    const std::string folder = RealPath(std::filesystem::path(RealPath(argv[0])).parent_path().string());
    if (!program_dir.empty() && folder == program_dir) return DesktopCalls().Start(argv);
  }
  LogRefused("open command", command);
  return false;
}

bool RunExploreApplication(const std::string& program) {
  // Only an absolute path to an executable file is started, and it gets no arguments.
  if (plat::path::IsAbsolute(program) && plat::fileio::IsExecutableFile(program)) return DesktopCalls().Start({program});
  LogRefused("explore program", program);
  return false;
}

std::string KeepForOpening(const std::string& file) {
  const std::string name(plat::path::FileName(file));
  if (name.empty() || !plat::fileio::FileExists(file)) return std::string();
  const std::string folder = plat::fileio::CreateOpenedCopyDir();
  if (folder.empty()) return std::string();
  // The folder is recorded before copying, so RemoveKeptFiles also clears folders whose copy
  // failed.
  Kept().folders.push_back(folder);
  const std::string copy = plat::path::Join(folder, name);
  std::error_code ec;
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing, ec);
  return ec ? std::string() : copy;
}

void RemoveKeptFiles() { Kept().Clear(); }
