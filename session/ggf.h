// GGF game records, the one-line form Othello servers and GUIs keep games in:
// `(;GM[Othello]PB[..]PW[..]RE[..]TY[8]BO[8 <64 squares> <side>]B[F5]W[PA];)`.
// The reader is lenient where real files differ (spaces between properties or
// between the board's rows, either case, extra tags, passes left out) and strict
// where a wrong reading would change the game: every move is replayed under the
// rules and one bad element refuses the whole record. Passes are kept as moves,
// so a game ending with a side to move that has no move keeps that side to move.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid.h"

struct GgfMove {
  uint8_t square;              // 0..63 or PASS
  uint8_t colour;              // BLACK or WHITE
  std::optional<double> eval;  // discs, for the mover
  std::optional<double> time;  // seconds used
};

struct GgfGame {
  Grid start;                  // the BO position; its turn follows the rules (the side that can move)
  int toMove;                  // the side to move BO names, BLACK or WHITE, even when it has to pass
  std::vector<GgfMove> moves;  // in order, passes included
  std::string black, white;    // PB, PW
  std::string date;            // DT, as written
  std::string place;           // PC
  std::string result;          // RE, as written; empty when absent
  std::string clock;           // TI, as written; empty when absent
};

// The standard start position, Black to move, no moves, no tags.
void GgfClear(GgfGame& game);
// Reads the first game of `text` (white space and a game number may come
// before its "(;"). True when read, with `*used` (if given) the characters read
// up to and including its ";)"; else false with a one-line reason in `error`,
// and `game` unchanged.
bool GgfRead(std::string_view text, GgfGame& game, std::string& error, size_t* used = nullptr);
// The game on one line, without a line feed.
std::string GgfWrite(const GgfGame& game);

// The position at the end of the game and its side to move (BLACK or WHITE, the
// side whose turn it is by alternation; END_OF_GAME once neither can move).
struct GgfPosition {
  Grid grid;
  int toMove;
};
GgfPosition GgfFinal(const GgfGame& game);
// Whether `colour` may pass in `grid`: it has no legal move and the game is not over.
bool GgfMayPass(const Grid& grid, int colour);
// Black's net discs of a finished game, empty squares to the winner ("+12", "-3", "0").
std::string GgfResultText(const Grid& finished);
// A clock `TIME[/INCREMENT[/GRACE]]` (TI), each part `[[days.]hours:]minutes:seconds`,
// in seconds; an empty part is 0 and grace defaults to 120. False when unreadable.
struct GgfClock {
  double main, increment, grace;
};
bool GgfParseClock(std::string_view text, GgfClock& clock);
// The time as the protocol writes it: "2014-02-21 20:52:27 GMT".
std::string GgfDateNow();
