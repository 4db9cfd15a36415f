/*
 * Reads, checks and appends the fixed-size records of self-play games and their labels. Loading
 * takes a file's bytes, cuts them into whole records and checks each one, with games verified by
 * replaying them through the engine's own move function. Labels are matched to games by position,
 * so the games must be loaded first. A failed check is reported as text, and an empty string means
 * success.
 */
#include "train_games.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

// A `count` above the game's length replays the whole game. On a false return the grid stays at
// the position before the rejected move.
bool ReplayGame(const GameRecordFile& game, int count, Grid& grid) {
  KVGridStart(grid);
  for (int k = 0; k < count && k < game.moveNb; ++k) {
    // The colour comes from the grid and not from the record, which is why passes need no entry in
    // the move list.
    if (grid.turn == END_OF_GAME || KVPlay(grid, grid.turn, game.moves[k]) != 0) return false;
  }
  return true;
}

// Integer division ignores a partial tail: 200 bytes of 64-byte records count as 3, and `repair`
// cuts the file to 192 so that the next append starts on a record boundary.
size_t CountRecords(const std::string& path, size_t recordSize, bool repair) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return 0;
  const size_t whole = size / recordSize;
  if (repair && whole * recordSize != size) std::filesystem::resize_file(path, whole * recordSize, error);
  return whole;
}

bool AppendRecord(const std::string& path, const void* record, size_t size) {
  FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(record, size, 1, f) == 1 && std::fflush(f) == 0;
  // The close stands first so that it runs even after a failed write; its own failure also makes
  // the append fail.
  return std::fclose(f) == 0 && ok;
}

std::string GamesPath(const std::string& dir, int worker) { return dir + "/games-" + std::to_string(worker) + ".bin"; }
std::string LabelsPath(const std::string& dir, int worker) {
  return dir + "/labels-" + std::to_string(worker) + ".bin";
}

std::string CheckGameRecord(const GameRecordFile& game) {
  const int n = game.moveNb;
  // This bound must come before the replay, because `moves` has 60 entries and `n` limits the
  // index.
  if (n > 60) return "move count " + std::to_string(n) + " is above 60";
  if (game.openingPlies > n)
    return "opening plies " + std::to_string(game.openingPlies) + " exceed the move count " + std::to_string(n);
  if (game.perfectFrom > n)
    return "first solver move " + std::to_string(game.perfectFrom) + " is beyond the move count " + std::to_string(n);
  Grid grid;
  KVGridStart(grid);
  for (int k = 0; k < n; ++k) {
    if (grid.turn == END_OF_GAME) return "move " + std::to_string(k + 1) + " comes after the end of the game";
    if (KVPlay(grid, grid.turn, game.moves[k]) != 0)
      return "move " + std::to_string(k + 1) + " (byte " + std::to_string(game.moves[k]) + ") is not legal";
  }
  if (grid.turn != END_OF_GAME) return "the game is not over after its " + std::to_string(n) + " moves";
  // Unused move bytes must hold the filler, so stray data after the last move is rejected.
  for (int k = n; k < 60; ++k)
    if (game.moves[k] != NO_SQUARE) return "byte " + std::to_string(k) + " after the last move is not 64";
  if (game.result != KVFinalMargin(grid, BLACK))
    return "result " + std::to_string(game.result) + " is not the final disc difference " +
           std::to_string(KVFinalMargin(grid, BLACK));
  return {};
}

// Expects a game that has already passed CheckGameRecord, since its move count is used as an index
// into the 61 targets.
std::string CheckLabelRecord(const LabelRecordFile& label, const GameRecordFile& game) {
  const int n = game.moveNb;
  for (int k = 0; k <= 60; ++k) {
    const int target = label.target[k];
    // Within the game a position may lack a target, but beyond its end a target is an error.
    if (k > n && target != kNoLabel)
      return "position " + std::to_string(k) + " is past the end of the game but has a target";
    if (k <= n && target != kNoLabel && (target < -64 || target > 64))
      return "target " + std::to_string(target) + " of position " + std::to_string(k) + " is outside -64..64";
  }
  // The last position is the exception to that: it must carry the game's result, so it cannot be
  // unlabelled.
  if (label.target[n] != game.result)
    return "the final position's target " + std::to_string(label.target[n]) + " is not the game's result " +
           std::to_string(game.result);
  if (label.exactFrom > n || label.solved > n)
    return "exact-from " + std::to_string(label.exactFrom) + " or solved count " + std::to_string(label.solved) +
           " is beyond the move count " + std::to_string(n);
  return {};
}

namespace {

// The division drops a partial last record. The bytes are copied into real records instead of
// being read through a cast pointer.
template <typename Record>
std::vector<Record> RecordsOf(const std::string& bytes) {
  std::vector<Record> out(bytes.size() / sizeof(Record));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Record));
  return out;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::ifstream in(path, std::ios::binary);
  // A file that does not exist counts as read and empty; one that exists but cannot be opened is a
  // failure.
  if (!in) return !std::filesystem::exists(path);
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

}  // namespace

// All or nothing: one bad record clears the whole list, so a caller never gets a partly checked
// set.
std::string ParseGames(const std::string& bytes, const std::string& name, std::vector<GameRecordFile>& games) {
  games = RecordsOf<GameRecordFile>(bytes);
  for (size_t i = 0; i < games.size(); ++i) {
    const std::string why = CheckGameRecord(games[i]);
    if (!why.empty()) {
      games.clear();
      return name + ": record " + std::to_string(i + 1) + ": " + why;
    }
  }
  return {};
}

// Label i belongs to game i. Fewer labels than games is accepted, as when labelling has not caught
// up, but a label without a game is an error.
std::string ParseLabels(const std::string& bytes, const std::string& name, const std::vector<GameRecordFile>& games,
                        std::vector<LabelRecordFile>& labels) {
  labels = RecordsOf<LabelRecordFile>(bytes);
  if (labels.size() > games.size()) {
    const std::string why = name + ": " + std::to_string(labels.size()) + " records for " +
                            std::to_string(games.size()) + " games";
    labels.clear();
    return why;
  }
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string why = CheckLabelRecord(labels[i], games[i]);
    if (!why.empty()) {
      labels.clear();
      return name + ": record " + std::to_string(i + 1) + ": " + why;
    }
  }
  return {};
}

// When the file cannot be read, `games` keeps its earlier contents; a failed check clears it.
std::string LoadGames(const std::string& path, std::vector<GameRecordFile>& games) {
  std::string bytes;
  if (!ReadWhole(path, bytes)) return "cannot read " + path;
  return ParseGames(bytes, path, games);
}

std::string LoadLabels(const std::string& path, const std::vector<GameRecordFile>& games,
                       std::vector<LabelRecordFile>& labels) {
  std::string bytes;
  if (!ReadWhole(path, bytes)) return "cannot read " + path;
  return ParseLabels(bytes, path, games, labels);
}
