/*
 * Stores favorite searches as record files named by caption plus .qxf, kept in a folder tree under
 * root_, with NAME, QUERY, ZONE and DESC fields per file. Captions are Windows-1251 in memory and
 * become UTF-8 only when turned into disk names. Adding, renaming, editing and pasting each
 * sanitize the name and build a disk name checked for length and plainness. Inside checks keep
 * adds, deletes and pastes under root_. clip_ and cut_file_ form a one-shot clipboard; a cut file
 * is removed only after its copy is written by Paste.
 */
#include "browser/Favoritestore.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/Qxfiles.h"
#include "core/Recs.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace fs = std::filesystem;
namespace fio = plat::fileio;

namespace {

constexpr std::string_view kExtension = ".qxf";
// The longest file name the file systems take, in bytes.
constexpr size_t kMaxNameBytes = 255;

std::string DiskName(const std::string& cp1251) { return plat::Cp1251ToUtf8(cp1251); }

// The extension is compared case-insensitively, so "a.QXF" counts. A bare ".qxf" is too short to
// count.
bool IsFavoriteFileName(const std::string& name) {
  return name.size() > kExtension.size() &&
         plat::UpperCase(name.substr(name.size() - kExtension.size())) == ".QXF";
}

std::string Field(const QXRecBlock& block, const char* name) {
  const QXRecString* f = block.Find(name);
  return f ? f->Value : std::string();
}

bool IsRealDirectory(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a directory answers false. An error also
  // answers false.
  return fs::is_directory(fs::symlink_status(path, ec));
}

}  // namespace

// Each of the seven characters becomes '_', and so does a leading dot, which List would otherwise
// hide. Example: ".a/b?" becomes "_a_b_". An empty name stays empty.
std::string SanitizeFavoriteName(std::string_view name) {
  std::string r(name);
  for (char& c : r)
    if (c == ':' || c == '*' || c == '\\' || c == '/' || c == '?' || c == '|' || c == '"') c = '_';
  if (!r.empty() && r[0] == '.') r[0] = '_';
  return r;
}

bool FavoriteEntryLess(bool a_folder, const std::string& a_caption, bool b_folder, const std::string& b_caption) {
  // Folders get a leading space, which sorts below letters. Example: folder "Z" becomes " Z" and
  // sorts before favorite "A". Bytes compare unsigned, so Windows-1251 letters above 0x7F come
  // after ASCII.
  const std::string a = (a_folder ? " " : "") + a_caption;
  const std::string b = (b_folder ? " " : "") + b_caption;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

QXFavoriteMenuStates FavoriteMenuStates(QXFavoriteSelection selection, bool clipboard_full) {
  QXFavoriteMenuStates s;
  s.Paste = clipboard_full;
  // A favorite enables every item. A folder enables only Delete. The root and no selection enable
  // nothing beyond Paste.
  if (selection == QXFavoriteSelection::kFavorite)
    s.Run = s.ToSearchBar = s.Properties = s.Cut = s.Copy = s.Delete = true;
  else if (selection == QXFavoriteSelection::kFolder)
    s.Delete = true;
  return s;
}

// The trailing separator is stripped so the folder == root_ tests match. The root directory is
// created if missing.
QXFavoriteStore::QXFavoriteStore(std::string root) : root_(plat::path::StripTrailingSep(root)) {
  fio::MakeDirs(root_);
}

std::string QXFavoriteStore::DefaultRoot() {
  return plat::path::Join(plat::path::Join(plat::path::DataHome(), "fernwhistle"), "Favorites");
}

std::vector<QXFavoriteEntry> QXFavoriteStore::List(const std::string& folder) const {
  std::vector<QXFavoriteEntry> entries;
  std::error_code ec;
  // An iteration error ends the listing with what was found so far; an unreadable folder gives an
  // empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    const std::string path = plat::path::Join(folder, name);
    std::error_code e2;
    const fs::file_status st = it->symlink_status(e2);
    // Entries are tested with symlink_status, so symbolic links are neither folders nor favorites
    // and are skipped.
    if (fs::is_directory(st)) {
      entries.push_back({true, plat::Utf8ToCp1251(name), path});
    } else if (fs::is_regular_file(st) && IsFavoriteFileName(name)) {
      entries.push_back({false, plat::Utf8ToCp1251(name.substr(0, name.size() - kExtension.size())), path});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const QXFavoriteEntry& a, const QXFavoriteEntry& b) {
    return FavoriteEntryLess(a.Folder, a.Caption, b.Folder, b.Caption);
  });
  return entries;
}

bool QXFavoriteStore::Inside(const std::string& path) const { return plat::path::IsInside(path, root_); }

QXFavorite QXFavoriteStore::Read(const std::string& file) {
  QXRecBlock block;
  block.Load(file, kRecText);
  return {Field(block, "NAME"), Field(block, "QUERY"), Field(block, "ZONE"), Field(block, "DESC")};
}

bool QXFavoriteStore::Write(const std::string& file, const QXFavorite& favorite) {
  QXRecBlock block;
  block.AddField("NAME", favorite.Name);
  block.AddField("QUERY", favorite.Query);
  block.AddField("ZONE", favorite.Zone);
  block.AddField("DESC", favorite.Desc);
  return block.Save(file, kRecText) == 4;
}

// Folder and favorite captions are collected together, so a new favorite avoids a folder's caption
// too.
std::string QXFavoriteStore::UniqueName(const std::string& folder, const std::string& name) const {
  QXStrings taken;
  for (const QXFavoriteEntry& e : List(folder)) taken.push_back(e.Caption);
  return MakeUniqueName(taken, name);
}

std::string QXFavoriteStore::FavoriteFile(const std::string& folder, const std::string& name) {
  if (name.empty()) return {};
  // Example: a caption of 126 Cyrillic letters takes 252 UTF-8 bytes, plus 4 for ".qxf", which
  // gives 256 and is refused; 125 letters fit.
  const std::string disk = DiskName(name) + std::string(kExtension);
  if (disk.size() > kMaxNameBytes || !plat::path::IsPlainName(disk)) return {};
  return plat::path::Join(folder, disk);
}

std::string QXFavoriteStore::Add(const std::string& folder, const std::string& name, const QXFavorite& values,
                                 const std::string& fallback) {
  if (!Inside(folder)) return {};
  std::string clean = SanitizeFavoriteName(name);
  if (clean.empty()) clean = SanitizeFavoriteName(fallback);
  const std::string unique = UniqueName(folder, clean);
  const std::string file = FavoriteFile(folder, unique);
  if (file.empty()) return {};
  QXFavorite record = values;
  // The stored NAME is the unique caption, so it matches the file name.
  record.Name = unique;
  return Write(file, record) ? file : std::string();
}

std::string QXFavoriteStore::AddFolder(const std::string& folder, const std::string& name) {
  if (!Inside(folder)) return {};
  std::string clean = SanitizeFavoriteName(name);
  // An empty name becomes "_"; the joined path is checked against root_ again.
  if (clean.empty()) clean = "_";
  const std::string path = plat::path::Join(folder, DiskName(UniqueName(folder, clean)));
  if (!Inside(path) || fio::MakeDirs(path) != fio::IoStatus::Ok) return {};
  return path;
}

QXFavoriteStore::Result QXFavoriteStore::RenameFavorite(const std::string& file, const std::string& name,
                                                        std::string& new_path) {
  // new_path starts as the old path so a refused rename still names an existing entry.
  new_path = file;
  const std::string clean = SanitizeFavoriteName(name);
  const std::string target = FavoriteFile(plat::path::Parent(file), clean);
  if (target.empty()) return Result::kBadName;
  if (target == file) return Result::kDone;
  // symlink_status also catches a dangling link with the target name.
  if (fio::FileExists(target) || fs::exists(fs::symlink_status(target))) return Result::kExists;
  QXFavorite record = Read(file);
  if (std::rename(file.c_str(), target.c_str()) != 0) return Result::kFailed;
  // After the move, the NAME field is rewritten inside the renamed file.
  record.Name = clean;
  Write(target, record);
  new_path = target;
  return Result::kDone;
}

QXFavoriteStore::Result QXFavoriteStore::RenameFolder(const std::string& folder, const std::string& name,
                                                      std::string& new_path) {
  new_path = folder;
  const std::string clean = SanitizeFavoriteName(name);
  // The root and paths outside it are refused like a bad name.
  if (clean.empty() || folder == root_ || !Inside(folder)) return Result::kBadName;
  const std::string disk = DiskName(clean);
  if (disk.size() > kMaxNameBytes || !plat::path::IsPlainName(disk)) return Result::kBadName;
  const std::string target = plat::path::Join(plat::path::Parent(folder), disk);
  if (target == folder) return Result::kDone;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) return Result::kExists;
  if (std::rename(folder.c_str(), target.c_str()) != 0) return Result::kFailed;
  new_path = target;
  return Result::kDone;
}

bool QXFavoriteStore::Edit(std::string& file, const EditHooks& hooks) {
  QXFavorite values = Read(file);
  const std::string folder = plat::path::Parent(file);
  // Only ask returning false ends the loop with false. A bad name, a refused overwrite or a failed
  // write asks again with the values the user entered.
  for (;;) {
    if (!hooks.ask || !hooks.ask(values)) return false;
    const std::string name = SanitizeFavoriteName(values.Name);
    const std::string target = FavoriteFile(folder, name);
    if (target.empty()) {
      if (hooks.failed) hooks.failed();
      continue;
    }
    // Linux names differ by case: only the very same name is the same file.
    if (target != file && fio::FileExists(target)) {
      if (!hooks.confirm_overwrite || !hooks.confirm_overwrite()) continue;
    }
    if (!Write(target, values)) {
      if (hooks.failed) hooks.failed();
      continue;
    }
    // The old file is removed only after the new one is written, so a failed write never loses it.
    if (target != file) std::remove(file.c_str());
    file = target;
    return true;
  }
}

bool QXFavoriteStore::DeleteFavorite(const std::string& file) {
  if (!Inside(file) || file == root_) return false;
  // The cut mark is dropped so a later paste copies the clipboard without removing anything.
  if (cut_file_ == file) cut_file_.clear();
  return std::remove(file.c_str()) == 0;
}

bool QXFavoriteStore::DeleteFolder(const std::string& folder) {
  if (!Inside(folder) || plat::path::StripTrailingSep(folder) == root_ || !IsRealDirectory(folder)) return false;
  // A cut file inside the doomed folder loses its mark.
  if (!cut_file_.empty() && plat::path::IsInside(cut_file_, folder)) cut_file_.clear();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return !ec;
}

void QXFavoriteStore::Copy(const std::string& file) {
  clip_ = Read(file);
  cut_file_.clear();
}

void QXFavoriteStore::Cut(const std::string& file) {
  // The record is read now; the file itself stays until Paste.
  clip_ = Read(file);
  cut_file_ = file;
}

std::string QXFavoriteStore::Paste(const std::string& folder) {
  if (!clip_ || !Inside(folder)) return {};
  const QXFavorite record = *clip_;
  const std::string cut = cut_file_;
  // A cut pasted into its own folder empties the clipboard and writes nothing, so the file stays
  // where it was.
  if (!cut.empty() && plat::path::Parent(cut) == plat::path::StripTrailingSep(folder) && fio::FileExists(cut)) {
    clip_.reset();
    cut_file_.clear();
    return {};
  }
  // Add sanitizes and uniquifies the name again in the new folder; "_" is used when the name is
  // empty.
  const std::string file = Add(folder, record.Name, record, "_");
  if (file.empty()) return {};
  if (!cut.empty() && Inside(cut)) std::remove(cut.c_str());
  // The clipboard empties after one paste, so a second paste returns empty.
  clip_.reset();
  cut_file_.clear();
  return file;
}
