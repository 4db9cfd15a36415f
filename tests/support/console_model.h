// A model of the console game written from its rules alone, sharing no code
// with the engine library: a board of 64 characters with its moves and passes,
// the board display's text, and the person's lines (squares, refused lines,
// empty lines for a random move). Tests compare what the program prints with it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ModelBoard {
  std::array<char, 64> squares;  // 'X' black, 'O' white, ' ' empty; a1 = 0, h8 = 63
  char turn = 'X';               // 'X', 'O', or 'E' once the game is over
  int ply = 0;                   // moves played
};

ModelBoard ModelStart();
bool ModelLegal(const ModelBoard& board, char colour, int square);
// Plays a legal move of the side to move; the turn passes to the other colour,
// stays when that one cannot move, and becomes 'E' when neither can.
void ModelPlay(ModelBoard& board, int square);
// The display of the board, as printed with the line feed that follows it.
std::string ModelDisplay(const ModelBoard& board);

// The generator behind the random move: the linear congruential generator of
// the 32-bit Windows C runtime (state × 214013 + 2531011, bits 16..30).
struct ModelRandom {
  uint32_t state = 0;
  int next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};
// The (r mod m + 1)-th legal square in increasing order, m being the mover's mobility.
int ModelRandomMove(const ModelBoard& board, ModelRandom& random);

// The square a person's line selects, -1 for an empty line (the random move),
// -2 for a line that is not taken.
int ModelLine(const ModelBoard& board, const std::string& line);
// "d3" or "D3" and the like: the square, or -1.
int ModelSquare(const std::string& name);
