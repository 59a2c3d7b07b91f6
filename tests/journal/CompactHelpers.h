// Helpers of the compaction tests: texts written anew in versions (each
// version with words of its own, the size of a text about the same in every
// version), a zone over several places, and the bytes of a zone's files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/journal/ZoneHelpers.h"

namespace compacttest {

// A word every text of a version holds, and no text of another version.
inline const char* const kVersionWords[] = {"ferrum", "cuprum", "argentum", "aurum", "platinum", "plumbum"};

// Text i of version v: some of the queries' words (zonetest::Queries), the
// version's word, and about 2-6 KB of words made of syllables (a few
// thousand words in all, each text's own mix in each version).
inline std::string VersionText(int i, int v) {
  static const char* const kSyllables[] = {"ka", "lo", "mi", "nu", "pe", "ra", "si", "to", "vu", "ze",
                                           "bo", "da", "fe", "gi", "ho", "ju", "ly", "ne", "ot", "qua"};
  static const char* const kQueryWords[] = {"alpha", "beta", "zeta", "eta", "theta", "iota", "kappa"};
  uint64_t state = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(i) * 1000003u + static_cast<uint64_t>(v) * 7919u);
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string t = std::string(kVersionWords[v % 6]) + " " + kQueryWords[(i + v) % 7] + " " +
                  kQueryWords[(i * 3 + v) % 7] + "\n";
  // The same length in every version, within a tenth.
  const size_t length = 2000 + static_cast<size_t>(i % 9) * 500 + static_cast<size_t>(next() % 300);
  while (t.size() < length) {
    const int n = 2 + static_cast<int>(next() % 3);
    for (int s = 0; s < n; ++s) t += kSyllables[next() % 20];
    t += (next() % 12 == 0) ? "\n" : " ";
  }
  return t + "\n";
}

// Texts first .. first + n - 1 of version v as "doc<i>.txt" in folder, each
// with a time of its own in each version.
inline void PutVersion(const std::string& folder, int v, int n, int first) {
  for (int i = first; i < first + n; ++i)
    zonetest::PutDocument(folder + "/doc" + std::to_string(i) + ".txt", VersionText(i, v),
                          978307200 + static_cast<int64_t>(v) * 40000000 + static_cast<int64_t>(i) * 3000);
}

// The bytes of the regular files in folder (a zone's files, as a user's
// disk counts them).
inline uint64_t FolderBytes(const std::string& folder) {
  uint64_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// A zone of the types given over the folders given.
inline bool MakeZoneOver(QXDataModule& dm, const std::string& name, const std::string& parent,
                         const std::vector<std::string>& places, const std::vector<std::string>& types) {
  if (!dm.CreateBase(name, parent, "", "QXDataServer46", "Documents")) return false;
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  for (const std::string& p : places) include.AddDefinition(0, 0, 0, "QXFiles", p);
  if (!dm.SetZoneDescriptors(name, include, exclude, "")) return false;
  QXDataSources settings{std::string()};
  settings.Selection.Clear();
  for (const std::string& type : types) {
    const QXObject* h = settings.FindSourceForType(type);
    if (!h) return false;
    settings.Selection.Add(h->Name, type)->Flags = h->Flags;
  }
  return settings.SaveSelectionToZone(dm.GetZoneInfo(name)->Path);
}

}  // namespace compacttest
