// The data checker and the data-set writer: every shipped and written file
// passes, each kind of damage is refused with its reason, the MANIFEST catches
// a flipped bit, and a write that fails at any step leaves the old set as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../tools/data/default_set.h"
#include "data_fixture.h"
#include "datacheck.h"
#include "dataset.h"
#include "datawrite.h"
#include "sha256.h"
#include "train_model.h"

namespace {

namespace fs = std::filesystem;

// Drives the data checkers and the set writer against scratch folders and the shipped folder. A
// generated set is written out, damaged in one place or written over, and the answer is compared:
// an empty string means accepted, other text is the reason and is matched by a fragment. Whole
// folders are compared as maps from file name to hash, so a stray temporary file shows up as well
// as a changed byte. KVFailWriteStep is shared by the whole process: a test sets it just before a
// write and puts it back to 0 straight after, so that later writes run normally.
const std::string kShipped = std::string(OTHELLO_SOURCE_DIR) + "/Database";

// EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. If the
// generator fails, the test is marked as failed and the vector is still returned.
std::vector<defaultset::DataFile> DefaultSet() {
  std::vector<defaultset::DataFile> files;
  EXPECT_EQ(defaultset::makeDefaultSet(files), KV_OK);
  return files;
}

// Changes the first occurrence only. When the text to replace is absent the test fails and the
// input comes back unchanged, so a damage case that no longer fits the generated file cannot pass
// unnoticed.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Every file of a folder (hidden ones too) with the SHA-256 of its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  // Directory order is unspecified; the map sorts by name, so two snapshots compare equal whatever
  // order the files were visited in.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = KVSha256Hex(ReadBytes(entry.path().string()));
  return files;
}

TEST(DataCheck, ShippedAndWrittenFilesPass) {
  // default.mpc is shipped too, although it is not among the generator's 13 files.
  for (const char* name :
       {"default.brn", "kvpat.edge8p2.raw", "kvpat.corner11.raw", "kvpat.ESCorner11.raw", "kvpat.ESEdge8p2.raw",
        "kvpat.ESPre1edge8.raw", "kvpat.ESPre2edge8.raw", "kvpat.ESPre3edge8.raw", "kvpat.ESDiag8.raw",
        "kvpat.ESDiag7.raw", "kvpat.ESDiag6.raw", "kvpat.ESDiag5.raw", "opening.lib", "default.mpc"}) {
    const std::string path = kShipped + "/" + name;
    // The name goes in beside the path because the rules depend on it, such as the Size a pattern
    // library must have.
    EXPECT_EQ(KVCheckDataFile(path, name), "") << name;
    EXPECT_EQ(KVCheckAgainstManifest(path), "") << name;
  }
  // What make-default writes, as one set, passes too.
  const TempDir scratch;
  std::vector<DataSetFile> set;
  for (const auto& f : DefaultSet()) set.push_back({f.name, f.bytes});
  ASSERT_EQ(KVWriteDataSet(scratch.str(), set), "");
  for (const auto& f : set) {
    const std::string path = scratch.str() + "/" + f.name;
    EXPECT_EQ(KVCheckDataFile(path, f.name), "") << f.name;
    EXPECT_EQ(KVCheckAgainstManifest(path), "") << f.name;
  }
}

TEST(DataCheck, DamagedFilesAreRefusedWithTheirReason) {
  const auto set = DefaultSet();
  // The order of the set matters here: the brain comes first and the opening library last.
  const std::string brain = set.front().bytes, lib = set.back().bytes;
  ASSERT_EQ(set.front().name, "default.brn");
  std::string diag5;
  const int32_t pog[1] = {0};
  // Size 5 means 3^5 = 243 entries per table, and one table starting at ply 0 is a complete
  // library.
  const std::vector<int8_t> body(243, 3);
  ASSERT_EQ(KVPatternText("t", 5, 1, pog, body.data(), diag5), KV_OK);
  // The first value of the parity entry, as written.
  const size_t parity = brain.find("/parity/");
  // The kind with its two slashes is 8 characters long, so the search starts behind the closing
  // slash. The next slash ends the field in between, and the values begin one past it.
  const size_t values = brain.find('/', parity + 8) + 1;
  // The first value runs up to the next space or line end. Cutting out exactly that many
  // characters lets another number take its place with the rest of the entry intact.
  const std::string firstParity = brain.substr(values, brain.find_first_of(" \n", values) - values);
  const std::string withParity = brain.substr(0, values);

  // Each row gives a file and a fragment of the reason expected for it. 1e999 is beyond the
  // largest double, about 1.8e308, so it cannot be a finite weight. Renaming parity to stone makes
  // a second stone entry. The 8192 added line ends pass the limit however short the brain is.
  // NeuronNb 10 is expected to fail in the loader, while 0, -1 and 3 are reported by the
  // comparison with 9.
  const struct {
    const char* what;
    std::string name, bytes, reason;
  } cases[] = {
      {"infinite weight", "default.brn", withParity + "1e999" + brain.substr(values + firstParity.size()),
       "parity at ply 0 is not a finite number"},
      {"NeuronNb 0", "default.brn", Replaced(brain, "NeuronNb: 9", "NeuronNb: 0"), "NeuronNb is 0, not 9"},
      {"NeuronNb -1", "default.brn", Replaced(brain, "NeuronNb: 9", "NeuronNb: -1"), "NeuronNb is -1, not 9"},
      {"NeuronNb 3", "default.brn", Replaced(brain, "NeuronNb: 9", "NeuronNb: 3"), "NeuronNb is 3, not 9"},
      {"NeuronNb missing", "default.brn", Replaced(brain, "NeuronNb: 9\n", ""), "no NeuronNb:"},
      {"NeuronNb 10", "default.brn", Replaced(brain, "NeuronNb: 9", "NeuronNb: 10"), "the loader refuses it"},
      {"unknown kind", "default.brn", Replaced(brain, "/parity/", "/Parity/"), "unknown kind \"Parity\""},
      {"kind twice", "default.brn", Replaced(brain, "/parity/", "/stone/"), "kind stone listed twice"},
      {"brain trailing bytes", "default.brn", brain + "x", "1 byte after the last entry"},
      {"brain beyond 8192 bytes", "default.brn", brain + std::string(8192, '\n'), "more than the 8192"},
      {"library size for its name", "kvpat.ESDiag6.raw", diag5, "Size 5, but kvpat.ESDiag6.raw must have Size 6"},
      {"evaluation library size", "kvpat.edge8p2.raw", diag5, "must have Size 10"},
      {"library trailing bytes", "kvpat.ESDiag5.raw", diag5 + "xy", "2 bytes after the last table"},
      {"library PogNb 0", "kvpat.ESDiag5.raw", Replaced(diag5, "PogNb: 1", "PogNb: 0"), "the loader refuses it"},
      {"game library trailing bytes", "opening.lib", lib + "x", "1 byte after the last block"},
      {"game library InfoNb -1", "opening.lib", Replaced(lib, "InfoNb: 5", "InfoNb: -1"), "InfoNb -1 is negative"},
      {"no data file", "notes.txt", "hello\n", "not a data file"},
  };
  const TempDir scratch;
  for (const auto& c : cases) {
    // Each case gets a folder of its own, since many share a file name and the check goes by that
    // name.
    const std::string path = scratch.write(std::string(c.what) + "/" + c.name, c.bytes);
    const std::string why = KVCheckDataFile(path, c.name);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
  // A library name no loader uses has no required size.
  EXPECT_EQ(KVCheckDataFile(scratch.write("kvpat.mine.raw", diag5), "kvpat.mine.raw"), "");
}

TEST(DataCheck, ManifestCatchesAFlippedBitAnywhere) {
  const TempDir scratch;
  std::vector<DataSetFile> set;
  for (const auto& f : DefaultSet()) set.push_back({f.name, f.bytes});
  ASSERT_EQ(KVWriteDataSet(scratch.str(), set), "");
  const std::string diag5 = scratch.str() + "/kvpat.ESDiag5.raw";
  // The body is the last 243 bytes. A stride of 17 visits offsets 0 to 238 in it, which is 15
  // bytes, and bits 0, 3 and 6 of each, so 45 flips are tried.
  std::string bytes = ReadBytes(diag5);
  // Every bit of the body: the loaders and the structural checks accept each.
  for (size_t at = bytes.size() - 243; at < bytes.size(); at += 17)
    for (int bit = 0; bit < 8; bit += 3) {
      // A fresh copy each time, so exactly one bit differs from the listed file.
      std::string flipped = bytes;
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
      scratch.write("kvpat.ESDiag5.raw", flipped);
      // A changed table entry leaves the length and the structure valid, so only the hash can
      // tell.
      EXPECT_EQ(KVCheckDataFile(diag5, "kvpat.ESDiag5.raw"), "");
      EXPECT_NE(KVCheckAgainstManifest(diag5).find("SHA-256 differs"), std::string::npos) << at << " " << bit;
    }
  // One byte more is reported as a size difference, with a message of its own.
  scratch.write("kvpat.ESDiag5.raw", bytes + "x");
  EXPECT_NE(KVCheckAgainstManifest(diag5).find("bytes, but"), std::string::npos);
  scratch.write("kvpat.ESDiag5.raw", bytes);
  EXPECT_EQ(KVCheckAgainstManifest(diag5), "");
  // Right bytes are not enough: a file whose name has no entry is refused.
  EXPECT_NE(KVCheckAgainstManifest(scratch.write("kvpat.extra.raw", bytes)).find("not listed in"), std::string::npos);

  std::vector<ManifestEntry> entries;
  const std::string text = ReadBytes(scratch.str() + "/MANIFEST");
  ASSERT_EQ(KVParseManifest(text, entries), "");
  // One entry for each file of the set, so the MANIFEST does not list itself.
  EXPECT_EQ(entries.size(), set.size());
  EXPECT_EQ(KVManifestText(entries), text);
  // The text has a heading line and 13 entries, 14 lines in all, so an added line is number 15.
  // The fourth row repeats the second line, which is the first entry, together with its line end.
  for (const auto& [damaged, reason] : std::vector<std::pair<std::string, std::string>>{
           {text + "x 1\n", "line 15: not \"NAME SIZE SHA256\""},
           {text + "x 1 abc\n", "line 15: bad SHA-256"},
           {text + "x -1 " + std::string(64, 'a') + "\n", "bad size"},
           {text + text.substr(text.find('\n') + 1, text.find('\n', text.find('\n') + 1) - text.find('\n')),
            "listed twice"},
           {text.substr(0, text.size() - 1), "has no line end"}}) {
    EXPECT_NE(KVParseManifest(damaged, entries).find(reason), std::string::npos) << reason;
    // The library is back to its right bytes, so the refusal can only come from the damaged
    // MANIFEST.
    scratch.write("MANIFEST", damaged);
    EXPECT_NE(KVCheckAgainstManifest(diag5).find(reason), std::string::npos) << reason;
  }
}

// Each step of the writer failing in turn (a full disk at that point) leaves
// every file of the folder byte for byte as it was and no temporary file.
TEST(DataSetWrite, AFailureAtAnyStepLeavesTheOldSet) {
  const TempDir scratch;
  const auto defaults = DefaultSet();
  std::vector<DataSetFile> old, fresh;
  for (const auto& f : defaults) old.push_back({f.name, f.bytes});
  ASSERT_EQ(KVWriteDataSet(scratch.str(), old), "");
  // A file outside the set, included in the snapshots to show that the writer leaves it alone.
  scratch.write("README.md", "not part of the set\n");
  // The new set differs from the old in three ways: default.brn is changed, opening.lib is left
  // out, and kvpat.mine.raw is added below.
  for (const auto& f : defaults)
    if (f.name != "opening.lib")
      fresh.push_back({f.name, f.name == "default.brn" ? Replaced(f.bytes, "Hand-made", "New") : f.bytes});
  const int32_t pog[1] = {0};
  const std::vector<int8_t> body(243, 1);
  fresh.push_back({"kvpat.mine.raw", ""});
  ASSERT_EQ(KVPatternText("m", 5, 1, pog, body.data(), fresh.back().bytes), KV_OK);
  const auto before = Snapshot(scratch.path);

  int failures = 0;
  // The loop needs no step count: it makes step 1 fail, then step 2 and so on, until the number
  // lies beyond the last step and the write succeeds.
  for (int step = 1;; ++step) {
    KVFailWriteStep = step;
    const std::string error = KVWriteDataSet(scratch.str(), fresh);
    KVFailWriteStep = 0;
    if (error.empty()) break;
    ++failures;
    // Fatal on purpose: once the folder has changed, later steps would no longer start from the
    // old set.
    ASSERT_EQ(Snapshot(scratch.path), before) << "step " << step << ": " << error;
  }
  // With 13 files in the new set this asks for more than 39 failures, so the test cannot pass when
  // KVFailWriteStep has no effect and the first write succeeds.
  EXPECT_GT(failures, 3 * static_cast<int>(fresh.size()));
  // Then the new set is in place, the old entry of opening.lib kept in its MANIFEST.
  auto after = Snapshot(scratch.path);
  // For a missing file the map yields an empty string, which equals no hash, so absence fails here
  // too.
  for (const auto& f : fresh) EXPECT_EQ(after[f.name], KVSha256Hex(f.bytes)) << f.name;
  EXPECT_EQ(after["opening.lib"], before.at("opening.lib"));
  // Only kvpat.mine.raw is a new name, so one more file than before also means that nothing
  // temporary is left.
  EXPECT_EQ(after.size(), before.size() + 1);
  for (const char* name : {"default.brn", "kvpat.mine.raw", "opening.lib"})
    EXPECT_EQ(KVCheckAgainstManifest(scratch.str() + "/" + name), "") << name;
  // A file the check refuses is never put in place.
  after = Snapshot(scratch.path);
  // The bytes are a valid library of Size 5; only the name they are given here makes them wrong.
  EXPECT_NE(KVWriteDataSet(scratch.str(), {{"kvpat.ESDiag6.raw", fresh.back().bytes}}).find("must have Size 6"),
            std::string::npos);
  EXPECT_EQ(Snapshot(scratch.path), after);
}

// A set is written over the files of another only when asked, and even then
// only over files that are as their folder's MANIFEST lists them.
TEST(DataSetWrite, AnExistingSetIsReplacedOnlyWhenAskedAndAsItsManifestListsIt) {
  const auto defaults = DefaultSet();
  std::vector<DataSetFile> set;
  std::vector<std::string> names;
  for (const auto& f : defaults) set.push_back({f.name, f.bytes}), names.push_back(f.name);
  // Without replace, a clash with files already there is refused, while a new name may join the
  // folder. With replace, a file to be overwritten has to match its MANIFEST entry. A missing
  // MANIFEST does not stop a replacement, but a damaged one does.
  const struct {
    const char* folder;  // what the folder holds
    std::vector<std::string> names;
    bool replace;
    const char* refusal;  // in the answer, or null when the write may go ahead
  } cases[] = {
      {"nothing", names, false, nullptr},
      {"the set", names, false, "holds a data set already (default.brn and 12 more of its files): --force"},
      {"the set", names, true, nullptr},
      {"the set", {"kvpat.new.raw"}, false, nullptr},
      {"the set, default.brn changed", names, true, "default.brn is not as its folder's MANIFEST lists it"},
      {"the set and an unlisted default2.brn", {"default2.brn"}, true, "not listed in"},
      {"the set, a damaged MANIFEST", names, true, "bad SHA-256"},
      {"the set without its MANIFEST", names, false, "holds a data set already"},
      {"the set without its MANIFEST", names, true, nullptr},
  };
  for (const auto& c : cases) {
    const TempDir scratch;
    // The subfolder does not exist until the set is written, so the first case asks about a target
    // that is not there yet.
    const std::string dir = (scratch.path / "set").string(), folder = c.folder;
    if (folder != "nothing") {
      ASSERT_EQ(KVWriteDataSet(dir, set), "");
    }
    // These strings have to match the table exactly, since a row that matches none of them is
    // checked on an unchanged set.
    if (folder == "the set, default.brn changed") scratch.write("set/default.brn", defaults[0].bytes + "\n");
    if (folder == "the set and an unlisted default2.brn") scratch.write("set/default2.brn", defaults[0].bytes);
    if (folder == "the set, a damaged MANIFEST") scratch.write("set/MANIFEST", "default.brn 1 abc\n");
    if (folder == "the set without its MANIFEST") fs::remove(fs::path(dir) / kManifestName);
    const std::string answer = KVCheckDataSetTarget(dir, c.names, c.replace);
    const std::string shown = folder + (c.replace ? ", replace" : "");
    if (c.refusal == nullptr) {
      EXPECT_EQ(answer, "") << shown;
    } else {
      EXPECT_NE(answer.find(c.refusal), std::string::npos) << shown << ": " << answer;
    }
  }
}

// othello-train's writer and the single-file writer of the fit reports go the same way.
TEST(DataSetWrite, TrainerFilesAndReportsAreAllOrNothing) {
  const TempDir scratch;
  TrainedModel model;
  model.stages.resize(1);
  ASSERT_EQ(WriteDataFiles(model, scratch.str(), "first"), "");
  const auto before = Snapshot(scratch.path);
  EXPECT_EQ(before.size(), 13u);
  // A changed weight makes the second set differ from the first; otherwise a partly replaced
  // folder could look like an untouched one.
  model.stages[0].stone = 2;
  // Steps 1-38 write and check the files, 39-51 keep the old ones aside, 52-64 rename.
  for (int step : {1, 7, 30, 38, 60}) {
    // Step 60 is the ninth rename, 52 being the first, so the old files have to be brought back
    // after eight renames have already gone through.
    KVFailWriteStep = step;
    EXPECT_NE(WriteDataFiles(model, scratch.str(), "second"), "") << step;
    KVFailWriteStep = 0;
    EXPECT_EQ(Snapshot(scratch.path), before) << step;
  }
  const std::string report = scratch.str() + "/fit-report.txt";
  ASSERT_EQ(KVWriteFileAtomic(report, "old\n"), "");
  for (int step = 1; step <= 3; ++step) {
    KVFailWriteStep = step;
    EXPECT_NE(KVWriteFileAtomic(report, "new report\n"), "");
    KVFailWriteStep = 0;
    EXPECT_EQ(ReadBytes(report), "old\n");
  }
  // Only the report has been added, so the failed writes left no temporary file behind.
  EXPECT_EQ(Snapshot(scratch.path).size(), before.size() + 1);
}

}  // namespace
