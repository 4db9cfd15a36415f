#include "train_games.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

int FinalMargin(const Grid& grid) {
  const int b = grid.stones[BLACK], w = grid.stones[WHITE];
  const int empties = 64 - b - w;
  if (b > w) return b - w + empties;
  if (b < w) return b - w - empties;
  return 0;
}

bool ReplayGame(const GameRecordFile& game, int count, Grid& grid) {
  KVGridStart(grid);
  for (int k = 0; k < count && k < game.moveNb; ++k) {
    if (grid.turn == END_OF_GAME || KVPlay(grid, grid.turn, game.moves[k]) != 0) return false;
  }
  return true;
}

size_t CountRecords(const std::string& path, size_t recordSize, bool repair) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return 0;
  const size_t whole = size / recordSize;
  if (repair && whole * recordSize != size) std::filesystem::resize_file(path, whole * recordSize, error);
  return whole;
}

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
template std::vector<GameRecordFile> ReadRecords<GameRecordFile>(const std::string&);
template std::vector<LabelRecordFile> ReadRecords<LabelRecordFile>(const std::string&);

bool AppendRecord(const std::string& path, const void* record, size_t size) {
  FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(record, size, 1, f) == 1 && std::fflush(f) == 0;
  return std::fclose(f) == 0 && ok;
}

std::string GamesPath(const std::string& dir, int worker) {
  return dir + "/games-" + std::to_string(worker) + ".bin";
}
std::string LabelsPath(const std::string& dir, int worker) {
  return dir + "/labels-" + std::to_string(worker) + ".bin";
}
