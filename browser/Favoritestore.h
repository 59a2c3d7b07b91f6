// The favorite searches on disk, without windows: every folder a directory
// below the Favorites folder ($XDG_DATA_HOME/fernwhistle/Favorites), every
// favorite a record file "<name>.qxf" with the fields NAME, QUERY, ZONE and
// DESC. Shown names are Windows-1251; names on disk are their UTF-8 form.
// Every path this store changes lies inside its root.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One favorite's values (Windows-1251). The query is kept as typed.
struct QXFavorite {
  std::string Name;
  std::string Query;
  std::string Zone;
  std::string Desc;
};

// ":", "*", "\", "/", "?", "|" and the double quote become "_"; a leading
// "." becomes "_" too (names beginning with "." are never listed). Used for
// favorites and folders alike.
std::string SanitizeFavoriteName(std::string_view name);

// Tree order: folders before favorites, then the captions byte by byte
// (Windows-1251, case counts: "Z" before "a").
bool FavoriteEntryLess(bool a_folder, const std::string& a_caption, bool b_folder, const std::string& b_caption);

// One entry of a folder as listed.
struct QXFavoriteEntry {
  bool Folder = false;
  std::string Caption;  // Windows-1251
  std::string Path;     // the directory, or the file with ".qxf"
};

// Which items of the favorites menu work for a selection.
struct QXFavoriteMenuStates {
  bool Run = false, ToSearchBar = false, Properties = false, Cut = false, Copy = false;
  bool Paste = false, Delete = false;
};
enum class QXFavoriteSelection { kNone, kRoot, kFolder, kFavorite };
QXFavoriteMenuStates FavoriteMenuStates(QXFavoriteSelection selection, bool clipboard_full);

class QXFavoriteStore {
 public:
  // root: the Favorites folder; made when missing.
  explicit QXFavoriteStore(std::string root);
  // $XDG_DATA_HOME/fernwhistle/Favorites.
  static std::string DefaultRoot();

  const std::string& Root() const { return root_; }
  // Sub-folders, then favorites (files with the extension .qxf in any case),
  // each in tree order; names beginning with "." are skipped.
  std::vector<QXFavoriteEntry> List(const std::string& folder) const;
  // True when path is the root or lies below it.
  bool Inside(const std::string& path) const;

  // The record of a favorite file; an unreadable file gives empty values
  // (the engine shows "Can't open file ...").
  static QXFavorite Read(const std::string& file);
  // Writes the four fields, replacing the file at once; false when it could
  // not be written (the old file stays as it was).
  static bool Write(const std::string& file, const QXFavorite& favorite);

  // A name that is not yet among the folder's sub-folders and favorites:
  // name, else name + " 1", " 2" ... (compared without regard to case).
  std::string UniqueName(const std::string& folder, const std::string& name) const;
  // The file path of a favorite called name (Windows-1251) in folder; empty
  // when the name is empty or too long for a file name.
  static std::string FavoriteFile(const std::string& folder, const std::string& name);

  // A new favorite in folder under a unique sanitized name (an empty name
  // becomes fallback); answers its file, empty when it could not be written.
  std::string Add(const std::string& folder, const std::string& name, const QXFavorite& values,
                  const std::string& fallback);
  // A new sub-folder under a unique name (not sanitized, as the user renames
  // it at once; a name that cannot be a folder name gets "_"); its path,
  // empty on failure.
  std::string AddFolder(const std::string& folder, const std::string& name);

  // How a rename or an edit went.
  enum class Result { kDone, kExists, kBadName, kFailed };
  // Renames a favorite: the sanitized name (empty: kBadName) as file name and
  // NAME; kExists when another favorite has it. new_path is the file after.
  Result RenameFavorite(const std::string& file, const std::string& name, std::string& new_path);
  // Renames a folder to the sanitized name; kExists when a sibling folder has it.
  Result RenameFolder(const std::string& folder, const std::string& name, std::string& new_path);

  // Editing one favorite. ask shows the properties (values in, values out;
  // false: cancelled); confirm asks the overwrite question. A changed name
  // whose file exists asks; Cancel goes back to ask. The new file replaces
  // the old one at once; the old file goes only when it is another path.
  // A name that cannot be saved reports through failed and goes back to ask.
  struct EditHooks {
    std::function<bool(QXFavorite&)> ask;
    std::function<bool()> confirm_overwrite;
    std::function<void()> failed;
  };
  // True when accepted; file becomes the favorite's file after the edit.
  bool Edit(std::string& file, const EditHooks& hooks);

  // Deletes a favorite file, or a folder with everything in it (never the
  // root, nothing outside it).
  bool DeleteFavorite(const std::string& file);
  bool DeleteFolder(const std::string& folder);

  // The clipboard of favorites: one favorite's record. Cut marks its file,
  // which Paste moves (it stays in place until then); Copy or a new Cut
  // replace the record and leave an earlier cut favorite where it is.
  void Copy(const std::string& file);
  void Cut(const std::string& file);
  bool ClipboardFull() const { return clip_.has_value(); }
  const std::string& CutFile() const { return cut_file_; }
  // Pastes into folder under a unique name; answers the new file (empty
  // when nothing was pasted). A cut favorite pasted into its own folder
  // stays as it is.
  std::string Paste(const std::string& folder);

 private:
  std::string root_;
  std::optional<QXFavorite> clip_;
  std::string cut_file_;
};
