/*
 * Checks data files against the MANIFEST of their folder and replaces files so that a failed write
 * can be undone. The reading side parses the MANIFEST text into entries and compares a file's size
 * and SHA-256 with its own entry. The writing side puts new bytes into hidden files beside their
 * targets, reads them back and then renames them. KVWriteDataSet does this for a whole set in
 * three phases: write and check, keep the old files aside, rename. The writers' steps pass through
 * stepAllowed, which counts down the shared KVFailWriteStep.
 */
#include "dataset.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "datacheck.h"
#include "sha256.h"

// Zero or less lets every step pass. A positive count fails one step only: it then stays at 0, so
// the clean-up and the undo after that step run normally. For one new file in an empty folder the
// steps are write, read-back and check of the file, write and read-back of MANIFEST, then two
// renames, so 6 fails the first rename.
int KVFailWriteStep = 0;

namespace {

namespace fs = std::filesystem;

// One step of a writer; false when the seam makes it fail.
bool stepAllowed() { return KVFailWriteStep <= 0 || --KVFailWriteStep != 0; }

// Replaces the contents of `bytes`; an empty file is read successfully as an empty string.
bool readFile(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool writeFile(const fs::path& path, std::string_view bytes) {
  if (!stepAllowed()) return false;
  FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) return false;
  const bool complete = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close comes first in the test, so the file is closed even after a short write, and
  // buffered bytes that fail to reach the disk at the close count as a failure.
  return std::fclose(file) == 0 && complete;
}

// Written and read back byte for byte.
bool writeChecked(const fs::path& path, std::string_view bytes) {
  // Counts as two steps, since writeFile takes one for itself and the read-back takes another.
  std::string back;
  return writeFile(path, bytes) && stepAllowed() && readFile(path, back) && back == bytes;
}

// A number from 0 to 999999999, which makes it unlikely that two runs choose the same side file
// names.
std::string uniqueSuffix() {
  std::random_device device;
  return std::to_string(device() % 1000000000u);
}

// A hidden file beside `target`: ".NAME.SUFFIX.ENDING".
fs::path sideFile(const fs::path& target, const std::string& suffix, std::string_view ending) {
  // "set/a.raw" with suffix 42 and ending ".tmp" gives "set/.a.raw.42.tmp". Staying in the
  // target's folder lets the later rename work without moving data between file systems, and
  // validName refuses the leading dot, so a side file cannot be listed as a data file.
  std::string name(".");
  name.append(target.filename().string()).append(".").append(suffix).append(ending);
  return target.parent_path() / name;
}

// Blanks and line ends would break the fields of a MANIFEST line, a slash of either kind could
// lead out of the folder, and the leading dot rules out "." and ".." as well as side files.
bool validName(const std::string& name) {
  return !name.empty() && name.find_first_of(" /\\\n\r\t") == std::string::npos && name[0] != '.';
}

}  // namespace

ManifestEntry KVManifestEntry(const std::string& name, std::string_view bytes) {
  return {name, bytes.size(), KVSha256Hex(bytes)};
}

std::string KVManifestText(std::vector<ManifestEntry> entries) {
  // Sorts the function's own copy, so the caller's order stays, and the same entries give the same
  // text whatever order they came in.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::string text = "# othello data set: file, size in bytes, SHA-256\n";
  for (const ManifestEntry& e : entries) text += e.name + " " + std::to_string(e.size) + " " + e.sha256 + "\n";
  return text;
}

// Stops at the first bad line; `entries` then holds those read before it, so it is of use only
// when the result is empty.
std::string KVParseManifest(std::string_view text, std::vector<ManifestEntry>& entries) {
  entries.clear();
  size_t lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // Each line must end in a line feed, so a MANIFEST cut off inside its last line is refused.
    // lineNumber counts finished lines, hence the 1 added.
    if (end == text.npos) return "line " + std::to_string(lineNumber + 1) + " has no line end";
    const std::string line(text.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    // In "a.raw 12 HASH" a is 5 and b is 8, so the size is the 2 characters from 6 and the hash
    // starts at 9. Without a first blank b becomes npos too, and one test covers both cases. A
    // fourth field would end up in the hash and fail its length test.
    const size_t a = line.find(' '), b = a == line.npos ? a : line.find(' ', a + 1);
    if (b == line.npos) return where + "not \"NAME SIZE SHA256\"";
    ManifestEntry e{line.substr(0, a), 0, line.substr(b + 1)};
    const std::string size = line.substr(a + 1, b - a - 1);
    if (!validName(e.name)) return where + "bad file name";
    // At most 18 digits stay below 2^64, so std::stoull cannot throw; signs and blanks are refused
    // here too.
    if (size.empty() || size.size() > 18 || size.find_first_not_of("0123456789") != size.npos)
      return where + "bad size \"" + size + "\"";
    e.size = std::stoull(size);
    if (e.sha256.size() != 64 || e.sha256.find_first_not_of("0123456789abcdef") != e.sha256.npos)
      return where + "bad SHA-256";
    // A name may have one entry only, because KVCheckAgainstManifest takes the first match.
    for (const ManifestEntry& other : entries)
      if (other.name == e.name) return where + e.name + " is listed twice";
    entries.push_back(std::move(e));
  }
  return {};
}

std::string KVCheckAgainstManifest(const std::string& path) {
  const fs::path file(path);
  const fs::path manifest = file.parent_path() / kManifestName;
  std::error_code error;
  if (!fs::exists(manifest, error)) return {};
  std::string text, bytes;
  std::vector<ManifestEntry> entries;
  if (!readFile(manifest, text)) return manifest.string() + " cannot be read";
  const std::string problem = KVParseManifest(text, entries);
  if (!problem.empty()) return manifest.string() + ": " + problem;
  const std::string name = file.filename().string();
  const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
  if (entry == entries.end()) return "not listed in " + manifest.string();
  if (!readFile(file, bytes)) return "cannot be read";
  // The size is compared before the hash, so a file cut short is reported with both sizes.
  if (bytes.size() != entry->size)
    return std::to_string(bytes.size()) + " bytes, but " + manifest.string() + " says " + std::to_string(entry->size);
  if (KVSha256Hex(bytes) != entry->sha256) return "SHA-256 differs from " + manifest.string() + " (damaged)";
  return {};
}

std::string KVCheckDataSetTarget(const std::string& dir, const std::vector<std::string>& names, bool replace) {
  const fs::path folder(dir);
  std::vector<std::string> held;
  std::error_code error;
  // Only names already in the folder matter from here on; when there are none, `replace` makes no
  // difference.
  for (const std::string& name : names)
    if (fs::exists(folder / name, error)) held.push_back(name);
  if (held.empty()) return {};
  if (!replace) {
    std::string what = held[0];
    if (held.size() > 1) what += " and " + std::to_string(held.size() - 1) + " more of its files";
    return dir + " holds a data set already (" + what + "): --force replaces it, or write into a new folder";
  }
  for (const std::string& name : held) {
    const std::string path = (folder / name).string();
    if (const std::string why = KVCheckAgainstManifest(path); !why.empty())
      return path + " is not as its folder's MANIFEST lists it (" + why +
             "), so it may hold changes of its own: not replaced; move it away or write into a new folder";
  }
  return {};
}

std::string KVWriteFileAtomic(const std::string& path, std::string_view bytes) {
  const fs::path target(path);
  const fs::path temp = sideFile(target, uniqueSuffix(), ".tmp");
  std::error_code error;
  if (!writeChecked(temp, bytes)) {
    fs::remove(temp, error);
    return "cannot write " + path;
  }
  // The comma expression runs the rename and then tests `error`. The rename replaces an existing
  // target in one step, so until then the old file is untouched.
  if (!stepAllowed() || (fs::rename(temp, target, error), error)) {
    fs::remove(temp, error);
    return "cannot write " + path;
  }
  return {};
}

std::string KVWriteDataSet(const std::string& dir, const std::vector<DataSetFile>& files) {
  const fs::path folder(dir);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return "cannot create " + dir + ": " + error.message();

  // The new MANIFEST: the old one's entries of the files not written, and the new files.
  std::vector<ManifestEntry> entries;
  const fs::path manifestPath = folder / kManifestName;
  if (fs::exists(manifestPath, error)) {
    std::string text;
    if (!readFile(manifestPath, text)) return "cannot read " + manifestPath.string();
    // A MANIFEST that cannot be parsed stops the write, since its entries for the folder's other
    // files could not be carried over.
    const std::string problem = KVParseManifest(text, entries);
    if (!problem.empty())
      return manifestPath.string() + ": " + problem + " (nothing written; remove it to start a new one)";
  }
  std::vector<DataSetFile> all;
  for (const DataSetFile& f : files) {
    if (!validName(f.name) || f.name == kManifestName) return "bad data file name \"" + f.name + "\"";
    // Drops the old entry of a file about to be replaced; its new one is added below, and both
    // together would be refused as a duplicate.
    std::erase_if(entries, [&](const ManifestEntry& e) { return e.name == f.name; });
    all.push_back(f);
  }
  for (const DataSetFile& f : files) entries.push_back(KVManifestEntry(f.name, f.bytes));
  // MANIFEST goes last in `all`, so it is renamed only after the files it lists are in place.
  all.push_back({kManifestName, KVManifestText(entries)});

  // slots[i] belongs to all[i]. `hadOld` decides whether undoing restores the backup or removes
  // the new file, and `placed` marks the slots that need undoing.
  struct Slot {
    fs::path target, temp, backup;
    bool hadOld = false, placed = false;
  };
  std::vector<Slot> slots;
  const std::string suffix = uniqueSuffix();
  for (const DataSetFile& f : all)
    slots.push_back(
        {folder / f.name, sideFile(folder / f.name, suffix, ".tmp"), sideFile(folder / f.name, suffix, ".old")});
  // Removing a file that is not there is no error, so this may run at any stage. It overwrites
  // `error`, so a message must be taken from it beforehand.
  auto tidy = [&] {
    for (const Slot& s : slots) fs::remove(s.temp, error), fs::remove(s.backup, error);
  };
  // 1. Every file complete, read back and checked beside its place.
  for (size_t i = 0; i < all.size(); ++i) {
    if (!writeChecked(slots[i].temp, all[i].bytes)) {
      tidy();
      return "cannot write " + slots[i].target.string() + " (nothing was changed)";
    }
    if (all[i].name == kManifestName) continue;
    // The bare name is passed separately because the temporary file's own name does not tell which
    // kind of data it holds.
    const std::string why = stepAllowed() ? KVCheckDataFile(slots[i].temp.string(), all[i].name) : "check failed";
    if (!why.empty()) {
      tidy();
      return "the written " + all[i].name + " does not pass the check: " + why + " (nothing was changed)";
    }
  }
  // 2. The old files kept aside (a second name, no copy), so the renames can be undone.
  for (Slot& s : slots) {
    s.hadOld = fs::exists(s.target, error);
    if (!s.hadOld) continue;
    // When the hard link fails, as on a file system without them, a real copy is tried. The seam
    // fails just one step, so a count that ends at the link exercises the copy.
    if (!stepAllowed() || (fs::create_hard_link(s.target, s.backup, error), error)) {
      error.clear();
      if (!stepAllowed() || !fs::copy_file(s.target, s.backup, error) || error) {
        tidy();
        return "cannot keep the old " + s.target.string() + " aside (nothing was changed)";
      }
    }
  }
  // 3. All into place; a failed rename puts the old files back.
  for (Slot& s : slots) {
    if (stepAllowed()) {
      fs::rename(s.temp, s.target, error);
    } else {
      error = std::make_error_code(std::errc::no_space_on_device);
    }
    if (!error) {
      s.placed = true;
      continue;
    }
    // Taken before tidy() reuses `error`.
    const std::string why = error.message();
    std::string lost;
    // If A replaced an old file, B is new and MANIFEST fails, A's backup is renamed over it and B
    // is removed. Slots not yet placed still have their old target.
    for (const Slot& p : slots) {
      if (!p.placed) continue;
      std::error_code undo;
      if (p.hadOld)
        fs::rename(p.backup, p.target, undo);
      else
        fs::remove(p.target, undo);
      if (undo) lost += " " + p.target.string();
    }
    // Returns without tidy(): a backup that could not be renamed back may be the last copy of the
    // old file and must stay.
    if (!lost.empty()) return "cannot rename into " + s.target.string() + ": " + why + "; could not restore" + lost;
    tidy();
    return "cannot rename into " + s.target.string() + ": " + why + " (nothing was changed)";
  }
  // The temporary files have been renamed away by now, so this removes the backups.
  tidy();
  return {};
}
