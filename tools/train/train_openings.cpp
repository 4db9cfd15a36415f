/*
 * Makes, stores and reads back the starting moves for self-play. Random legal moves are played
 * from the start position, and a line is kept only when the canonical key of its end position is
 * new, which keeps images of one position out of the list. The parser replays each stored line on
 * a fresh grid, so an edited file is checked move by move. Reading reports errors as strings, with
 * an empty string for success.
 */
#include "train_openings.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "notation.h"
#include "train_text.h"

// Builds the keys of all eight images and keeps the smallest, comparing low before high. Images of
// one position yield the same eight keys, so they share the minimum.
PositionKey CanonicalKey(const Grid& grid) {
  PositionKey best{~0ull, ~0ull};
  for (int k = 0; k < 8; ++k) {
    PositionKey key{0, static_cast<uint64_t>(grid.turn) << 60};
    for (int s = 0; s < 64; ++s) {
      const uint64_t v = grid.squares[KVSymmetricSquare(s, k)];  // 0, 1, 2
      // Two bits per square, 32 squares to a word: square 5 starts at bit 10 of low, square 33 at
      // bit 2 of high.
      if (s < 32)
        key.low |= v << (2 * s);
      else
        key.high |= v << (2 * (s - 32));
    }
    best = std::min(best, key);
  }
  return best;
}

std::vector<std::vector<uint8_t>> RandomOpenings(int count, int plies, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::set<PositionKey> seen;
  std::vector<std::vector<uint8_t>> out;
  // Give up after many misses in a row: short openings have few positions.
  int misses = 0;
  // An accepted opening resets the count, so only misses in a row end the search. With plies 1 the
  // four first moves are images of one another, and a single opening comes back however large
  // count is.
  while (static_cast<int>(out.size()) < count && misses < 1000) {
    Grid g;
    KVGridStart(g);
    std::vector<uint8_t> moves;
    while (static_cast<int>(moves.size()) < plies && g.turn != END_OF_GAME) {
      uint8_t legal[64];
      int n = 0;
      for (unsigned s = 0; s < 64; ++s)
        if (KVIsLegal(g, g.turn, s)) legal[n++] = static_cast<uint8_t>(s);
      const uint8_t square = legal[rng() % n];
      KVDoMove(g, square);
      moves.push_back(square);
    }
    // insert runs only for a game still going, so a finished game does not enter the set.
    if (g.turn == END_OF_GAME || !seen.insert(CanonicalKey(g)).second) {
      ++misses;
      continue;
    }
    misses = 0;
    out.push_back(std::move(moves));
  }
  return out;
}

bool WriteOpenings(const std::string& path, const std::vector<std::vector<uint8_t>>& openings) {
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) return false;
  for (const auto& line : openings) {
    for (uint8_t square : line) {
      char text[4];
      std::fputs(KVSquareText(square, text), f);
    }
    std::fputc('\n', f);
  }
  // fclose writes out what is still buffered, so its result is checked before the file takes its
  // final name.
  if (std::fclose(f) != 0) return false;
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

namespace {

// Text of a file as a message can show it: other bytes as \xNN.
std::string Shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return out;
}

}  // namespace

std::string ParseOpenings(const std::string& text, std::vector<std::vector<uint8_t>>& openings) {
  openings.clear();
  size_t lineNumber = 0;
  for (const std::string& line : TextLines(text)) {
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (line.size() % 2 != 0) return where + "not a list of squares (odd length)";
    std::vector<uint8_t> moves;
    Grid grid;
    KVGridStart(grid);
    for (size_t i = 0; i < line.size(); i += 2) {
      uint8_t square;
      const std::string pair = line.substr(i, 2);
      if (KVParseSquare(pair.c_str(), &square) != 0) {
        openings.clear();
        return where + "\"" + Shown(pair) + "\" is not a square";
      }
      if (grid.turn == END_OF_GAME || KVPlay(grid, grid.turn, square) != 0) {
        openings.clear();
        return where + "move " + std::to_string(i / 2 + 1) + " (" + pair + ") is not legal";
      }
      moves.push_back(square);
    }
    if (grid.turn == END_OF_GAME) {
      openings.clear();
      return where + "the game is over after this opening";
    }
    openings.push_back(std::move(moves));
  }
  // SelfPlayWorker picks an opening by g % openings.size(), so an empty list has to be an error.
  if (openings.empty()) return "no openings";
  return {};
}

std::string ReadOpenings(const std::string& path, std::vector<std::vector<uint8_t>>& openings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    openings.clear();
    return "cannot read " + path;
  }
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const std::string error = ParseOpenings(text, openings);
  return error.empty() ? error : path + ": " + error;
}
