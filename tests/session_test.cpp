// The game session: a set-up position equals the same position reached by
// play, refusals change nothing, undo replays from the set-up start, and
// several sessions in one process each think as a session alone does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "engine_fixtures.h"
#include "session.h"
#include "solver.h"
#include "think.h"

namespace {

std::unique_ptr<GameSession> NewSession() {
  auto session = std::make_unique<GameSession>();
  SessionInit(*session);
  return session;
}

bool SameGrid(const Grid& a, const Grid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Only what a board display and a side to move tell.
Grid Described(const Grid& grid, int side) {
  Grid position;
  std::memset(&position, 0, sizeof position);
  std::memcpy(position.squares, grid.squares, sizeof position.squares);
  position.turn = side;
  return position;
}

// Random games: at every ply the position described by its squares and side to
// move sets up the very Grid that play reached.
TEST(SessionSetUp, EqualsThePositionReachedByPlay) {
  auto session = NewSession();
  std::mt19937 rng(11);
  int positions = 0;
  for (int game = 0; game < 20; ++game) {
    Grid played;
    KVGridStart(played);
    while (played.turn != END_OF_GAME) {
      ASSERT_EQ(SessionSetUp(*session, Described(played, played.turn)), nullptr);
      ASSERT_TRUE(SameGrid(session->grid, played)) << "ply " << static_cast<int>(played.ply);
      EXPECT_TRUE(SameGrid(session->start, played));
      EXPECT_TRUE(session->history.empty());
      ++positions;
      const std::vector<uint8_t> moves = LegalMoves(played);
      KVDoMove(played, moves[rng() % moves.size()]);
    }
    ASSERT_EQ(SessionSetUp(*session, Described(played, END_OF_GAME)), nullptr);
    EXPECT_TRUE(SameGrid(session->grid, played));
    EXPECT_TRUE(SessionOver(*session));
  }
  EXPECT_GT(positions, 1000);
}

// After D3 C3 B3 B2 E6 A3 A1 C1 Black has no move and White moves again.
Grid BlackMustPass() {
  Grid grid;
  KVGridStart(grid);
  uint8_t square = NO_SQUARE;
  for (const char* move : {"d3", "c3", "b3", "b2", "e6", "a3", "a1", "c1"}) {
    square = static_cast<uint8_t>((move[1] - '1') * 8 + (move[0] - 'a'));
    EXPECT_EQ(KVPlay(grid, grid.turn, square), KV_OK) << move;
  }
  return grid;
}

TEST(SessionSetUp, ASideWithoutAMovePassesFirst) {
  auto session = NewSession();
  const Grid atPass = BlackMustPass();
  ASSERT_EQ(atPass.turn, WHITE);
  ASSERT_EQ(SessionSetUp(*session, Described(atPass, BLACK)), nullptr);
  EXPECT_TRUE(SameGrid(session->grid, atPass));
  ASSERT_EQ(session->history.size(), 1u);
  EXPECT_EQ(session->history[0].square, PASS);
  EXPECT_EQ(session->history[0].colour, BLACK);
  EXPECT_TRUE(SessionUndo(*session));
  EXPECT_TRUE(SameGrid(session->grid, atPass));
  EXPECT_FALSE(SessionUndo(*session));
  // White to move: no pass.
  ASSERT_EQ(SessionSetUp(*session, Described(atPass, WHITE)), nullptr);
  EXPECT_TRUE(session->history.empty());
}

TEST(SessionSetUp, RefusalsChangeNothing) {
  auto session = NewSession();
  ASSERT_EQ(SessionPlay(*session, BLACK, 19), nullptr);  // d3
  const Grid grid = session->grid;
  const size_t turns = session->history.size();
  Grid start;
  KVGridStart(start);
  Grid centre = Described(start, BLACK);
  centre.squares[27] = EMPTY;
  Grid junk = Described(start, BLACK);
  junk.squares[0] = 3;
  const struct {
    Grid position;
    const char* why;
  } cases[] = {
      {centre, "not a position: a centre square is empty"},
      {junk, "not a position: a square holds no colour"},
      {Described(start, EMPTY), "not a position: no side to move"},
      {Described(start, -1), "not a position: no side to move"},
      {Described(start, END_OF_GAME), "not a position: the game is not over"},
  };
  for (const auto& c : cases) {
    const char* why = SessionSetUp(*session, c.position);
    ASSERT_NE(why, nullptr) << c.why;
    EXPECT_STREQ(why, c.why);
    EXPECT_TRUE(SameGrid(session->grid, grid));
    EXPECT_EQ(session->history.size(), turns);
  }
}

// Moves from a set-up start: undo replays them from that start, not from the
// start of a game, and the record's entries sit at the set-up's plies.
TEST(SessionSetUp, UndoReplaysFromTheSetUpStart) {
  auto session = NewSession();
  std::mt19937 rng(5);
  const Grid position = RandomPosition(rng, 30);
  ASSERT_EQ(SessionSetUp(*session, Described(position, position.turn)), nullptr);
  std::vector<Grid> before;
  for (int i = 0; i < 12 && !SessionOver(*session); ++i) {
    before.push_back(session->grid);
    const std::vector<uint8_t> moves = LegalMoves(session->grid);
    const uint8_t square = moves[rng() % moves.size()];
    ASSERT_EQ(SessionPlay(*session, session->grid.turn, square), nullptr);
    EXPECT_EQ(session->record.moves[before.back().ply].square, square);
  }
  while (!before.empty()) {
    ASSERT_TRUE(SessionUndo(*session));
    EXPECT_TRUE(SameGrid(session->grid, before.back()));
    EXPECT_EQ(session->record.moves[session->grid.ply].square, 0);
    before.pop_back();
  }
  EXPECT_FALSE(SessionUndo(*session));
  EXPECT_TRUE(SameGrid(session->grid, session->start));
}

// A set-up from a move list: a late start and the game's remaining turns,
// passes included, reach the game's end as play did; one bad turn anywhere
// refuses the whole list and changes nothing.
TEST(SessionSetUp, FromAMoveList) {
  auto session = NewSession();
  std::mt19937 rng(21);
  for (int game = 0; game < 20; ++game) {
    const Grid start = RandomPosition(rng, static_cast<int>(rng() % 50));
    std::vector<SessionTurn> list;
    Grid played = start;
    while (played.turn != END_OF_GAME) {
      const std::vector<uint8_t> moves = LegalMoves(played);
      const int mover = played.turn;
      const uint8_t square = moves[rng() % moves.size()];
      KVDoMove(played, square);
      list.push_back({square, static_cast<uint8_t>(mover)});
      // A side left without a move passes explicitly.
      if (played.turn == mover) list.push_back({PASS, static_cast<uint8_t>(1 - mover)});
    }
    ASSERT_EQ(SessionSetUpGame(*session, Described(start, start.turn), list), nullptr);
    EXPECT_TRUE(SameGrid(session->grid, played));
    EXPECT_TRUE(SameGrid(session->start, start));
    ASSERT_EQ(session->history.size(), list.size());
    // The other colour at a random turn: refused whole.
    std::vector<SessionTurn> bad = list;
    const size_t at = rng() % bad.size();
    bad[at].colour = static_cast<uint8_t>(1 - bad[at].colour);
    EXPECT_NE(SessionSetUpGame(*session, Described(start, start.turn), bad), nullptr) << at;
    EXPECT_TRUE(SameGrid(session->grid, played));
    EXPECT_EQ(session->history.size(), list.size());
    while (SessionUndo(*session)) {
    }
    EXPECT_TRUE(SameGrid(session->grid, start));
  }
}

TEST(SessionPlay, RefusalsAndPasses) {
  auto session = NewSession();
  const Grid start = session->grid;
  const struct {
    int colour;
    uint8_t square;
    const char* why;
  } cases[] = {
      {2, 19, "not a colour"},
      {-1, 19, "not a colour"},
      {BLACK, 64, "not a move"},
      {BLACK, 200, "not a move"},
      {WHITE, 19, "illegal move: Black is to move"},
      {BLACK, 0, "illegal move"},
      {BLACK, PASS, "illegal move: Black has a legal move"},
      {WHITE, PASS, "illegal move: White has a legal move"},
  };
  for (const auto& c : cases) {
    const char* why = SessionPlay(*session, c.colour, c.square);
    ASSERT_NE(why, nullptr) << c.why;
    EXPECT_STREQ(why, c.why);
    EXPECT_TRUE(SameGrid(session->grid, start));
    EXPECT_TRUE(session->history.empty());
  }
  EXPECT_STREQ(SessionPlayThought(*session), "no think of this position");
}

std::unique_ptr<GameSession> EngineSession(const std::string& data, const ThinkSettings& settings) {
  static Brain brain;
  static const bool loaded = KVLoadBrain("default.brn", data.c_str(), brain) == KV_OK;
  EXPECT_TRUE(loaded);
  auto session = std::make_unique<GameSession>();
  SessionInit(*session, &brain);
  session->settings = settings;
  SessionApplySettings(*session);
  return session;
}

// Two sessions whose thinks interleave play the same games, move for move, as
// each plays alone; then a set-up late position is solved to the same score
// as the game that reached it by play.
TEST(SessionThink, SessionsInOneProcessThinkAsAlone) {
  const std::string data = std::string(OTHELLO_SOURCE_DIR) + "/Database";
  const LibPathScope patterns(data);
  ASSERT_TRUE(NewSession()->engine->PrepareSolver(1 << 20));
  const ThinkSettings shallow{0, 3, 60, 45};
  const ThinkSettings other{2, 2, 60, 45};
  auto alone = [&](const ThinkSettings& settings, uint8_t opening) {
    auto session = EngineSession(data, settings);
    std::vector<uint8_t> moves;
    EXPECT_EQ(SessionPlay(*session, BLACK, opening), nullptr);
    for (int i = 0; i < 16; ++i) {
      const SessionMove move = SessionThink(*session);
      moves.push_back(move.square);
      EXPECT_EQ(SessionPlayThought(*session), nullptr);
    }
    return moves;
  };
  const std::vector<uint8_t> aloneA = alone(shallow, 19), aloneB = alone(other, 37);  // d3, f5

  auto first = EngineSession(data, shallow);
  auto second = EngineSession(data, other);
  ASSERT_EQ(SessionPlay(*first, BLACK, 19), nullptr);
  ASSERT_EQ(SessionPlay(*second, BLACK, 37), nullptr);
  for (int i = 0; i < 16; ++i) {
    for (auto* s : {first.get(), second.get()}) {
      const Grid before = s->grid;
      const SessionMove move = SessionThink(*s);
      ASSERT_TRUE(KVIsLegal(before, before.turn, move.square));
      EXPECT_TRUE(SameGrid(s->grid, before));  // the think does not play
      EXPECT_EQ(move.square, (s == first.get() ? aloneA : aloneB)[i]) << i;
      ASSERT_NE(s->engine->Context().edgeTables[before.ply], nullptr);
      ASSERT_EQ(SessionPlayThought(*s), nullptr);
      EXPECT_EQ(s->record.moves[before.ply].nodeNb, s->engine->Context().nodeNb);
      EXPECT_STREQ(SessionPlayThought(*s), "no think of this position");
    }
  }

  // Late in a game: one session solves what it reached, another the same board set up.
  const ThinkSettings solving{0, 3, 44, 45};
  std::mt19937 rng(3);
  const Grid late = RandomPosition(rng, 48);
  for (auto* s : {first.get(), second.get()}) {
    s->settings = solving;
    SessionApplySettings(*s);
  }
  ASSERT_EQ(SessionSetUp(*first, Described(late, late.turn)), nullptr);
  const SessionMove solved = SessionThink(*first);
  EXPECT_TRUE(KVIsLegal(late, late.turn, solved.square));
  EXPECT_TRUE(solved.score == 0 || KVIsSolvedScore(solved.score)) << solved.score;
  const std::string report = SessionThinkText(*first);
  EXPECT_EQ(report.rfind("move ", 0), 0u) << report;
  const Result margin = second->engine->Solve(late, Limits{});
  EXPECT_EQ(solved.score, KVSolvedScore(static_cast<int>(margin.value)));
}

TEST(SessionThink, AFinishedGameAnswersPass) {
  auto session = NewSession();
  for (const char* move : {"e6", "f4", "e3", "f6", "g5", "d6", "e7", "f5", "c5"}) {
    const auto square = static_cast<uint8_t>((move[1] - '1') * 8 + (move[0] - 'a'));
    ASSERT_EQ(SessionPlay(*session, session->grid.turn, square), nullptr) << move;
  }
  ASSERT_TRUE(SessionOver(*session));
  const size_t turns = session->history.size();
  EXPECT_EQ(SessionThink(*session).square, PASS);
  EXPECT_EQ(session->history.size(), turns);
}

}  // namespace
