// A data set: the data files of one folder with their MANIFEST (name, size and
// SHA-256 of each), and its writer, which puts a new set in place only when
// every file of it is complete and checked, so a failure leaves the old set.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kManifestName = "MANIFEST";

struct ManifestEntry {
  std::string name;
  uint64_t size;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// The MANIFEST text: a comment line, then "NAME SIZE SHA256" per file, by name.
std::string KVManifestText(std::vector<ManifestEntry> entries);
// Reads it back; the error names the line and the reason.
std::string KVParseManifest(std::string_view text, std::vector<ManifestEntry>& entries);
ManifestEntry KVManifestEntry(const std::string& name, std::string_view bytes);

// Why `path` does not match its entry in the MANIFEST of its folder (missing
// from it, another size, another SHA-256, or a damaged MANIFEST), or empty.
// A folder without a MANIFEST has nothing to match: empty.
std::string KVCheckAgainstManifest(const std::string& path);

// Whether a set of the files `names` may be written into `dir`: when it
// replaces none of the files there (a new folder, or names it does not hold);
// or when `replace` is set and each file it replaces is as the folder's
// MANIFEST lists it (a folder without one has nothing to check against), so a
// file changed by hand or not listed is never lost. Empty or why not; called
// before the work that makes the files.
std::string KVCheckDataSetTarget(const std::string& dir, const std::vector<std::string>& names, bool replace);

struct DataSetFile {
  std::string name;  // bare file name
  std::string bytes;
};

// Writes the files into `dir` (created when missing) as one set and updates
// its MANIFEST (entries of the folder's other files are kept): each file goes
// to a temporary file in `dir`, is read back and checked (KVCheckDataFile),
// and only then are all renamed into place. Any failure leaves every file of
// `dir` as it was and removes the temporary files. Empty or the error.
std::string KVWriteDataSet(const std::string& dir, const std::vector<DataSetFile>& files);

// Writes one file through a temporary file beside it and a rename, so a failure
// leaves the old file whole. Empty or the error.
std::string KVWriteFileAtomic(const std::string& path, std::string_view bytes);

// Test seam: when positive, the n-th step of the writers above (each write,
// read-back, check, backup and rename counts one) fails as a full disk would.
extern int KVFailWriteStep;
