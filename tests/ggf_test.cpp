// The GGF game records: lines in the forms GUIs, servers and other engines
// write, replayed against a brute-force rules oracle; round trips of random
// games with passes through the writer and the reader; refusals of malformed
// records, which leave the game as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game_fixtures.h"
#include "ggf.h"
#include "grid.h"
#include "notation.h"

namespace {

constexpr const char* kStart = "---------------------------O*------*O---------------------------";

// Brute-force rules on a plain array: the discs `colour` flips by playing `square`.
std::vector<int> Flips(const std::array<int, 64>& board, int colour, int square) {
  std::vector<int> all;
  if (board[square] != EMPTY) return all;
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc) {
      if (dr == 0 && dc == 0) continue;
      std::vector<int> run;
      int r = square / 8 + dr, c = square % 8 + dc;
      while (r >= 0 && r < 8 && c >= 0 && c < 8 && board[r * 8 + c] == 1 - colour) {
        run.push_back(r * 8 + c);
        r += dr, c += dc;
      }
      if (!run.empty() && r >= 0 && r < 8 && c >= 0 && c < 8 && board[r * 8 + c] == colour)
        all.insert(all.end(), run.begin(), run.end());
    }
  return all;
}

bool HasMove(const std::array<int, 64>& board, int colour) {
  for (int s = 0; s < 64; ++s)
    if (!Flips(board, colour, s).empty()) return true;
  return false;
}

std::array<int, 64> BoardOf(std::string_view squares) {
  std::array<int, 64> board{};
  for (int s = 0; s < 64; ++s) board[s] = squares[s] == '*' ? BLACK : squares[s] == 'O' ? WHITE : EMPTY;
  return board;
}

// Replays `moves` ("F5 PA D6 ...", colours alternating from `side`) with the
// oracle; the final board and its side to move (END_OF_GAME once neither moves).
struct OracleEnd {
  std::array<int, 64> board;
  int toMove;
};
OracleEnd OracleReplay(std::string_view squares, int side, const std::vector<GgfMove>& moves) {
  OracleEnd end{BoardOf(squares), side};
  for (const GgfMove& move : moves) {
    EXPECT_EQ(move.colour, end.toMove);
    if (move.square == PASS) {
      EXPECT_FALSE(HasMove(end.board, move.colour));
    } else {
      const std::vector<int> flips = Flips(end.board, move.colour, move.square);
      EXPECT_FALSE(flips.empty()) << "square " << int(move.square);
      for (const int f : flips) end.board[f] = move.colour;
      end.board[move.square] = move.colour;
    }
    end.toMove = 1 - move.colour;
  }
  if (!HasMove(end.board, BLACK) && !HasMove(end.board, WHITE)) end.toMove = END_OF_GAME;
  return end;
}

std::string MoveText(const GgfMove& move) {
  char text[3];
  return move.square == PASS ? "PA" : KVSquareText(move.square, text);
}

std::string MovesText(const std::vector<GgfMove>& moves) {
  std::string text;
  for (const GgfMove& move : moves) {
    if (!text.empty()) text += ' ';
    text += MoveText(move);
  }
  return text;
}

std::string SquaresOf(const Grid& grid) {
  std::string text;
  for (const uint8_t content : grid.squares) text += content == BLACK ? '*' : content == WHITE ? 'O' : '-';
  return text;
}

void ExpectSameGame(const GgfGame& a, const GgfGame& b) {
  EXPECT_EQ(SquaresOf(a.start), SquaresOf(b.start));
  EXPECT_EQ(a.toMove, b.toMove);
  ASSERT_EQ(a.moves.size(), b.moves.size());
  for (size_t i = 0; i < a.moves.size(); ++i) {
    EXPECT_EQ(a.moves[i].square, b.moves[i].square) << i;
    EXPECT_EQ(a.moves[i].colour, b.moves[i].colour) << i;
    EXPECT_EQ(a.moves[i].eval, b.moves[i].eval) << i;
    EXPECT_EQ(a.moves[i].time, b.moves[i].time) << i;
  }
  EXPECT_EQ(a.black, b.black);
  EXPECT_EQ(a.white, b.white);
  EXPECT_EQ(a.date, b.date);
  EXPECT_EQ(a.place, b.place);
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.clock, b.clock);
}

struct RealLine {
  const char* name;
  const char* text;
  const char* squares;  // the BO board in the writer's characters
  int side;
  const char* moves;  // as read, passes included
  const char* black;
  const char* white;
};
// A case is shown by its name in the test's output.
void PrintTo(const RealLine& line, std::ostream* os) { *os << line.name; }

// As NBoard, Edax and GGS write them: no spaces or spaces between properties,
// a numbered match game, rows split by spaces, other square characters, lower
// case moves and game names, evals and times, empty evals, unknown tags.
const RealLine kRealLines[] = {
    {"NBoardProtocolPage",
     "(;GM[Othello]PC[NBoard]DT[2014-02-21 20:52:27 GMT]PB[./mEdax]PW[chris]RE[?]TI[15:00]TY[8]"
     "BO[8 ---------------------------O*------*O--------------------------- *]B[F5]W[F6]B[D3]W[C5];)",
     kStart, BLACK, "F5 F6 D3 C5", "./mEdax", "chris"},
    {"NBoardSession",
     "(;GM[Othello]PC[NBoard]PB[x]PW[y]RE[?]TI[5:00]TY[8]BO[8 ---------------------------O*------*O"
     "--------------------------- *]B[F5]W[F4]B[F3]W[F6]B[D3]W[F2]B[G6]W[C3];)",
     kStart, BLACK, "F5 F4 F3 F6 D3 F2 G6 C3", "x", "y"},
    {"EdaxRowsAndEvals",
     "(;GM[othello]PC[Edax (1.0)]DT[1392989547]PB[Edax]PW[human]RE[?]TY[8]"
     "BO[8 -------- -------- -------- ---O*--- ---*O--- -------- -------- -------- *]"
     "B[f5/-1.00/0.5]W[d6]B[c3//1.2]W[d3/+0.25/];)",
     kStart, BLACK, "F5 D6 C3 D3", "Edax", "human"},
    {"GgsNumberedWithSpaces",
     "1 (;GM[Othello] PC[GGS/os] DT[2004.09.18_05:54:38.MDT] PB[alpha] PW[beta] RB[2188.02] RW[2130.40]\n"
     " TI[05:00//02:00] TY[8] RE[+12.000] BO[8 ---------------------------O*------*O--------------------------- *]\n"
     " B[F5//0.01] W[D6/1.50/2.3] KB[] CO[a comment] ;)",
     kStart, BLACK, "F5 D6", "alpha", "beta"},
    {"OtherBoardCharactersWhiteToMove",
     "(;GM[Othello]PB[a]PW[b]TY[8r8]BO[8 ...........................oX......xo....x...........x........o. O]"
     "W[D6];)",
     "---------------------------O*------*O----*-----------*--------O-", WHITE, "D6", "a", "b"},
};

class GgfRealLine : public testing::TestWithParam<RealLine> {};

TEST_P(GgfRealLine, ReadsReplaysAndRoundTrips) {
  const RealLine& line = GetParam();
  GgfGame game;
  std::string error;
  size_t used = 0;
  ASSERT_TRUE(GgfRead(line.text, game, error, &used)) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(std::string_view(line.text).substr(used - 2, 2), ";)");
  EXPECT_EQ(SquaresOf(game.start), line.squares);
  EXPECT_EQ(game.toMove, line.side);
  EXPECT_EQ(game.start.ply, 60 - std::count(line.squares, line.squares + 64, '-'));
  EXPECT_EQ(MovesText(game.moves), line.moves);
  EXPECT_EQ(game.black, line.black);
  EXPECT_EQ(game.white, line.white);

  // The end position equals the oracle's replay.
  const OracleEnd oracle = OracleReplay(line.squares, line.side, game.moves);
  const GgfPosition end = GgfFinal(game);
  for (int s = 0; s < 64; ++s) EXPECT_EQ(end.grid.squares[s], oracle.board[s]) << s;
  EXPECT_EQ(end.toMove, oracle.toMove);

  // Written and read back: the same game, and the same text when written again.
  const std::string written = GgfWrite(game);
  EXPECT_EQ(written.find('\n'), std::string::npos);
  GgfGame again;
  ASSERT_TRUE(GgfRead(written, again, error)) << error << "\n" << written;
  ExpectSameGame(game, again);
  EXPECT_EQ(GgfWrite(again), written);
}

INSTANTIATE_TEST_SUITE_P(Lines, GgfRealLine, testing::ValuesIn(kRealLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ggf, EvalsAndTimesAreKeptAndUnreadableOnesIgnored) {
  GgfGame game;
  std::string error;
  ASSERT_TRUE(GgfRead(kRealLines[2].text, game, error)) << error;
  ASSERT_EQ(game.moves.size(), 4u);
  EXPECT_EQ(game.moves[0].eval, -1.0);
  EXPECT_EQ(game.moves[0].time, 0.5);
  EXPECT_FALSE(game.moves[1].eval || game.moves[1].time);
  EXPECT_FALSE(game.moves[2].eval);
  EXPECT_EQ(game.moves[2].time, 1.2);
  EXPECT_EQ(game.moves[3].eval, 0.25);
  EXPECT_FALSE(game.moves[3].time);
  const std::string odd = std::string("(;GM[Othello]BO[8 ") + kStart + " *]B[F5/x/y];)";
  ASSERT_TRUE(GgfRead(odd, game, error)) << error;
  EXPECT_FALSE(game.moves[0].eval || game.moves[0].time);
}

// Random games from the start, with passes and to the end: written with their
// passes and read back, the same moves; written without them (as some writers
// do) and read back, the passes are put back; the end position as the rules give it.
TEST(Ggf, RandomGamesRoundTripWithAndWithoutWrittenPasses) {
  int withPass = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const std::vector<uint8_t> squares = FindGame(seed, [&](const Grid&, bool passed) {
      return seed % 4 != 0 || passed;  // every fourth game has a pass
    });
    GgfGame game;
    GgfClear(game);
    game.black = "black ]\\ name";
    game.white = "white";
    game.date = GgfDateNow();
    Grid grid;
    KVGridStart(grid);
    int colour = BLACK;
    std::mt19937 rng(seed);
    for (const uint8_t square : squares) {
      if (grid.turn != colour) {
        game.moves.push_back({PASS, static_cast<uint8_t>(colour), std::nullopt, std::nullopt});
        colour = 1 - colour;
      }
      GgfMove move{square, static_cast<uint8_t>(colour), std::nullopt, std::nullopt};
      if (rng() % 2) move.eval = static_cast<int>(rng() % 2001 - 1000) / 100.0;
      if (rng() % 2) move.time = static_cast<int>(rng() % 5000) / 1000.0;
      game.moves.push_back(move);
      KVPlay(grid, colour, square);
      colour = 1 - colour;
    }
    game.result = GgfResultText(grid);
    const bool passes = game.moves.size() > squares.size();
    withPass += passes;

    GgfGame read;
    std::string error;
    ASSERT_TRUE(GgfRead(GgfWrite(game), read, error)) << error;
    ExpectSameGame(game, read);
    const GgfPosition end = GgfFinal(read);
    EXPECT_EQ(end.toMove, END_OF_GAME);
    EXPECT_EQ(std::memcmp(end.grid.squares, grid.squares, 64), 0);
    const OracleEnd oracle = OracleReplay(kStart, BLACK, read.moves);
    EXPECT_EQ(oracle.toMove, END_OF_GAME);

    GgfGame dropped = game;
    std::erase_if(dropped.moves, [](const GgfMove& m) { return m.square == PASS; });
    ASSERT_TRUE(GgfRead(GgfWrite(dropped), read, error)) << error;
    EXPECT_EQ(MovesText(read.moves), MovesText(game.moves));
  }
  EXPECT_GE(withPass, 10);
}

// The last element leaves a side to move that has no move while the other has
// one: that side stays to move (it must pass), the Grid's turn is the other's.
TEST(Ggf, TrailingPositionKeepsTheSideThatMustPass) {
  const std::vector<uint8_t> squares = FindGame(7, [](const Grid&, bool passed) { return passed; });
  Grid grid;
  KVGridStart(grid);
  GgfGame game;
  GgfClear(game);
  int colour = BLACK;
  for (const uint8_t square : squares) {
    if (grid.turn != colour) break;  // the game as a GUI sends it right before the pass
    game.moves.push_back({square, static_cast<uint8_t>(colour), std::nullopt, std::nullopt});
    KVPlay(grid, colour, square);
    colour = 1 - colour;
  }
  GgfGame read;
  std::string error;
  ASSERT_TRUE(GgfRead(GgfWrite(game), read, error)) << error;
  const GgfPosition end = GgfFinal(read);
  EXPECT_EQ(end.toMove, colour);
  EXPECT_EQ(end.grid.turn, 1 - colour);
  EXPECT_TRUE(GgfMayPass(end.grid, colour));
  EXPECT_FALSE(GgfMayPass(end.grid, 1 - colour));
}

TEST(Ggf, StartSideWithoutMoveAndFinishedBoards) {
  // White to move on a board where only Black can move: White passes first.
  const std::string board = std::string(62, '*') + "O-";
  GgfGame game;
  std::string error;
  ASSERT_TRUE(GgfRead("(;GM[Othello]BO[8 " + board + " O];)", game, error)) << error;
  EXPECT_EQ(game.toMove, WHITE);
  EXPECT_EQ(game.start.turn, BLACK);
  EXPECT_EQ(GgfFinal(game).toMove, WHITE);
  // Read with the pass written, and with it left out.
  ASSERT_TRUE(GgfRead("(;GM[Othello]BO[8 " + board + " O]W[PA]B[H8];)", game, error)) << error;
  EXPECT_EQ(MovesText(game.moves), "PA H8");
  ASSERT_TRUE(GgfRead("(;GM[Othello]BO[8 " + board + " O]B[H8];)", game, error)) << error;
  EXPECT_EQ(MovesText(game.moves), "PA H8");
  const GgfPosition end = GgfFinal(game);
  EXPECT_EQ(end.toMove, END_OF_GAME);
  EXPECT_EQ(GgfResultText(end.grid), "+64");
  // A full board of 32 each.
  const std::string full = std::string(32, '*') + std::string(32, 'O');
  ASSERT_TRUE(GgfRead("(;GM[Othello]BO[8 " + full + " *];)", game, error)) << error;
  EXPECT_EQ(GgfFinal(game).toMove, END_OF_GAME);
  EXPECT_EQ(GgfResultText(game.start), "0");
}

TEST(Ggf, RefusesMalformedRecordsAndKeepsTheGame) {
  const std::string bo = std::string("BO[8 ") + kStart + " *]";
  const struct {
    std::string text;
    const char* why;  // a word of the message
  } cases[] = {
      {"", "(;"},
      {"GM[Othello]" + bo + ";)", "(;"},
      {"(;GM[Othello]" + bo + "B[F5]", ";)"},
      {"(;GM[Othello]" + bo + "B[F5", "not closed"},
      {"(;GM[Chess]" + bo + ";)", "Othello"},
      {"(;GM[Oth\nello]" + bo + ";)", "GM[Oth?ello]"},
      {"(;GM[Othello]TY[10]" + bo + ";)", "8x8"},
      {"(;GM[Othello]TY[8a]" + bo + ";)", "anti"},
      {"(;GM[Othello];)", "BO"},
      {"(;GM[Othello]BO[10 " + std::string(kStart) + " *];)", "8x8"},
      {"(;GM[Othello]BO[8 " + std::string(kStart).substr(1) + " *];)", "side"},
      {"(;GM[Othello]BO[8 " + std::string(kStart, 63) + "];)", "64 squares"},
      {"(;GM[Othello]BO[8 " + std::string(kStart, 63) + "? *];)", "64 squares"},
      {"(;GM[Othello]BO[8 " + std::string(kStart) + " *x];)", "after"},
      {"(;GM[Othello]BO[8 " + std::string(61, '-') + "*O* *];)", "4 discs"},
      {"(;GM[Othello]" + bo + bo + ";)", "second"},
      {"(;GM[Othello]B[F5]" + bo + ";)", "before"},
      {"(;GM[Othello]" + bo + "B[A1];)", "legal"},
      {"(;GM[Othello]" + bo + "B[Z9];)", "not a move"},
      {"(;GM[Othello]" + bo + "B[F55];)", "not a move"},
      {"(;GM[Othello]" + bo + "B[];)", "not a move"},
      {"(;GM[Othello]" + bo + "W[F5];)", "Black is to move"},
      {"(;GM[Othello]" + bo + "B[F5]B[F6];)", "White is to move"},
      {"(;GM[Othello]" + bo + "B[PA];)", "pass"},
      {"(;gm[Othello]" + bo + ";)", "property"},
      {"(;GM[Othello]" + bo + "B [F5];)", "property"},
      {"(;GM[Othello]BO[8 " + std::string(32, '*') + std::string(32, 'O') + " *]B[PA];)", "over"},
  };
  GgfGame game;
  std::string error;
  ASSERT_TRUE(GgfRead(kRealLines[0].text, game, error));
  const std::string before = GgfWrite(game);
  for (const auto& c : cases) {
    EXPECT_FALSE(GgfRead(c.text, game, error)) << c.text;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.text << "\n" << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(GgfWrite(game), before) << c.text;
  }
}

TEST(Ggf, ReadsTheGamesOfAFileOneAfterAnother) {
  const std::string file = std::string(kRealLines[0].text) + "\n" + kRealLines[3].text + "\n";
  std::string_view rest = file;
  std::vector<std::string> moves;
  GgfGame game;
  std::string error;
  size_t used = 0;
  while (rest.find("(;") != std::string_view::npos) {
    ASSERT_TRUE(GgfRead(rest, game, error, &used)) << error;
    moves.push_back(MovesText(game.moves));
    rest.remove_prefix(used);
  }
  EXPECT_EQ(moves, (std::vector<std::string>{"F5 F6 D3 C5", "F5 D6"}));
}

TEST(Ggf, Clocks) {
  const struct {
    const char* text;
    bool ok;
    double main, increment, grace;
  } cases[] = {
      {"15:00", true, 900, 0, 120},
      {"5:00", true, 300, 0, 120},
      {"05:00//02:00", true, 300, 0, 120},
      {"01:00/00:05/00:30", true, 60, 5, 30},
      {"1:00:00", true, 3600, 0, 120},
      {"1.00:00:10", true, 86410, 0, 120},
      {"30", true, 30, 0, 120},
      {"x:00", false, 0, 0, 0},
      {"1/2/3/4", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    GgfClock clock{-1, -1, -1};
    EXPECT_EQ(GgfParseClock(c.text, clock), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(clock.main, c.main) << c.text;
    EXPECT_EQ(clock.increment, c.increment) << c.text;
    EXPECT_EQ(clock.grace, c.grace) << c.text;
  }
}

}  // namespace
