// The trainer's game and label files. Both hold fixed 64-byte records appended
// one per game, so an interrupted worker loses at most the record it was writing
// and a resumed run finds its place from the file size alone (a partial record
// at the end is cut off). The layout is documented in Database/TRAINING.md.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "grid.h"

// One game of self-play.
struct GameRecordFile {
  uint8_t moves[60];     // squares in the order played, NO_SQUARE after the last
  uint8_t moveNb;        // moves played (passes are implicit)
  int8_t result;         // final disc difference, Black minus White, empties to the winner
  uint8_t openingPlies;  // moves of the random opening
  uint8_t perfectFrom;   // first move index chosen by the endgame solver (moveNb if none)
};
static_assert(sizeof(GameRecordFile) == 64);

inline constexpr int8_t kNoLabel = -128;

// The targets of one game's positions.
struct LabelRecordFile {
  int8_t target[61];  // Black's view, position after k moves; kNoLabel past the end
  uint8_t exactFrom;  // first k whose target is the exact value of that position
  uint8_t solved;     // positions solved by the label stage
  uint8_t spare;
};
static_assert(sizeof(LabelRecordFile) == 64);

// Replays the first `count` moves of a game from the start position; false when
// a move is not legal (a corrupt record).
bool ReplayGame(const GameRecordFile& game, int count, Grid& grid);

// Why a record cannot be one that self-play wrote (moves past 60, a move that
// is not legal on replay, a game that is not over, a wrong result), or empty.
std::string CheckGameRecord(const GameRecordFile& game);
// Why a record cannot be the labels of `game` (a target outside -64..64, a
// target past the game's end, a final target that is not the result), or empty.
std::string CheckLabelRecord(const LabelRecordFile& label, const GameRecordFile& game);

// The complete records of a file's bytes (a partial record at the end is left
// out), each checked; the error names the file, the record (from 1) and the reason.
std::string ParseGames(const std::string& bytes, const std::string& name, std::vector<GameRecordFile>& games);
std::string ParseLabels(const std::string& bytes, const std::string& name, const std::vector<GameRecordFile>& games,
                        std::vector<LabelRecordFile>& labels);
// The same from files; a missing file holds no records.
std::string LoadGames(const std::string& path, std::vector<GameRecordFile>& games);
std::string LoadLabels(const std::string& path, const std::vector<GameRecordFile>& games,
                       std::vector<LabelRecordFile>& labels);

// Complete records in a file (a missing file has 0). With `repair`, a partial
// record at the end is removed first; only the file's own writer may ask that.
size_t CountRecords(const std::string& path, size_t recordSize, bool repair = false);

// Reads every complete record. Missing file: empty.
template <typename Record>
std::vector<Record> ReadRecords(const std::string& path) {
  std::vector<Record> out(CountRecords(path, sizeof(Record)));
  if (out.empty()) return out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  const size_t got = std::fread(out.data(), sizeof(Record), out.size(), f);
  std::fclose(f);
  out.resize(got);
  return out;
}

// Appends one record and flushes it; false on a write failure.
bool AppendRecord(const std::string& path, const void* record, size_t size);

std::string GamesPath(const std::string& dir, int worker);
std::string LabelsPath(const std::string& dir, int worker);
