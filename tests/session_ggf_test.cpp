// Sessions and GGF records: a record set up in a session and written back is
// the same game; a record the session cannot take changes nothing; GTP's
// othello-loadggf and othello-ggf on top of them; and the match runner's
// records read back to the moves it played.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "game_fixtures.h"
#include "ggf.h"
#include "gtp.h"
#include "notation.h"
#include "session_ggf.h"

namespace {

constexpr const char* kStart = "---------------------------O*------*O---------------------------";

std::unique_ptr<GtpSession> NewSession() {
  auto session = std::make_unique<GtpSession>();
  KVGtpInit(*session);
  return session;
}

std::string MovesOf(const GgfGame& game) {
  std::string text;
  char square[3];
  for (const GgfMove& move : game.moves) text += move.square == PASS ? "PA" : KVSquareText(move.square, square);
  return text;
}

// Random games (passes included) and a start whose side to move must pass,
// each cut at every length: set up, written back, the same moves and board.
TEST(SessionGgf, RecordsSetUpAndWrittenBackAreTheSameGame) {
  auto session = NewSession();
  std::vector<std::string> records;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const std::vector<uint8_t> squares = FindGame(seed, [&](const Grid&, bool passed) { return seed % 2 || passed; });
    GgfGame game;
    GgfClear(game);
    Grid grid;
    KVGridStart(grid);
    int colour = BLACK;
    for (const uint8_t square : squares) {
      if (grid.turn != colour) {
        game.moves.push_back({PASS, static_cast<uint8_t>(colour), std::nullopt, std::nullopt});
        colour = 1 - colour;
      }
      game.moves.push_back({square, static_cast<uint8_t>(colour), std::nullopt, std::nullopt});
      KVPlay(grid, colour, square);
      colour = 1 - colour;
    }
    records.push_back(GgfWrite(game));
  }
  records.push_back("(;GM[Othello]BO[8 " + std::string(62, '*') + "O- O]B[H8];)");
  records.push_back("(;GM[Othello]BO[8 ...........................oX......xo....x...........x........o. O]W[D6];)");
  for (const std::string& text : records) {
    GgfGame record;
    std::string error;
    ASSERT_TRUE(GgfRead(text, record, error)) << error;
    for (size_t length = 0; length <= record.moves.size(); ++length) {
      ASSERT_EQ(SessionFromGgf(session->game, record, length), nullptr) << text;
      GgfGame cut = record;
      cut.moves.resize(length);
      const GgfGame back = SessionToGgf(session->game);
      // A start whose side must pass holds that pass from the set-up on.
      const bool startPass = !record.moves.empty() && record.moves[0].square == PASS;
      if (startPass && length == 0) cut.moves.push_back(record.moves[0]);
      EXPECT_EQ(MovesOf(back), MovesOf(cut)) << text << " " << length;
      EXPECT_EQ(back.toMove, record.toMove);
      EXPECT_EQ(std::memcmp(back.start.squares, record.start.squares, 64), 0);
      const GgfPosition end = GgfFinal(cut);
      EXPECT_EQ(std::memcmp(end.grid.squares, session->game.grid.squares, 64), 0);
      EXPECT_EQ(back.result.empty(), end.toMove != END_OF_GAME);
    }
  }
}

TEST(SessionGgf, ARecordTheSessionRefusesChangesNothing) {
  auto session = NewSession();
  ASSERT_EQ(KVGtpAnswer(*session, "play b f5"), "=\n\n");
  const Grid before = session->game.grid;
  GgfGame record;
  std::string error;
  // Readable, but the engine's move lists need the four centre squares filled.
  ASSERT_TRUE(GgfRead("(;GM[Othello]BO[8 " + std::string(60, '-') + "**O* *];)", record, error)) << error;
  EXPECT_NE(SessionFromGgf(session->game, record), nullptr);
  EXPECT_EQ(std::memcmp(before.squares, session->game.grid.squares, 64), 0);
  EXPECT_EQ(session->game.history.size(), 1u);
}

TEST(GtpGgf, LoadAndWriteGames) {
  const TempDir dir;
  const std::string game = "(;GM[Othello]PC[NBoard]PB[x]PW[y]RE[?]TI[5:00]TY[8]BO[8 " + std::string(kStart) +
                           " *]B[F5]W[F4]B[F3]W[F6]B[D3]W[F2]B[G6]W[C3];)";
  const std::string file = dir.write("game.ggf", "1 " + game + "\n2 (;junk\n");
  const std::string bad = dir.write("bad.ggf", "(;GM[Othello]BO[8 " + std::string(kStart) + " *]B[A1];)");
  auto session = NewSession();
  EXPECT_EQ(KVGtpAnswer(*session, "othello-loadggf " + file), "= black\n\n");
  EXPECT_EQ(session->game.grid.ply, 8);
  EXPECT_EQ(KVGtpAnswer(*session, "othello-loadggf " + file + " 3"), "= white\n\n");
  const std::string written = KVGtpAnswer(*session, "othello-ggf");
  // The date in DT[] is the clock's; everything else is fixed.
  const std::string head = "= (;GM[Othello]PC[othello-gtp]DT[";
  const std::string tail = "]PB[]PW[]TY[8]BO[8 " + std::string(kStart) + " *]B[F5]W[F4]B[F3];)\n\n";
  const size_t date = written.find(']', head.size());
  EXPECT_TRUE(written.rfind(head, 0) == 0 && date != std::string::npos && written.substr(date) == tail) << written;
  // The written game loads again, and play goes on from it.
  const std::string again = dir.write("again.ggf", written.substr(2));
  EXPECT_EQ(KVGtpAnswer(*session, "othello-loadggf " + again), "= white\n\n");
  EXPECT_EQ(KVGtpAnswer(*session, "play w f6"), "=\n\n");
  const Grid before = session->game.grid;
  const std::string refused[] = {"othello-loadggf " + bad, "othello-loadggf " + dir.str() + "/none.ggf",
                                 "othello-loadggf " + file + " x", "othello-loadggf"};
  for (const std::string& line : refused) {
    EXPECT_EQ(KVGtpAnswer(*session, line).substr(0, 2), "? ") << line;
    EXPECT_EQ(std::memcmp(before.squares, session->game.grid.squares, 64), 0) << line;
  }
  // A finished game.
  const std::string full = dir.write("full.ggf", "(;GM[Othello]BO[8 " + std::string(62, '*') + "O- O]B[H8];)");
  EXPECT_EQ(KVGtpAnswer(*session, "othello-loadggf " + full), "= end of game\n\n");
  EXPECT_NE(KVGtpAnswer(*session, "othello-ggf").find("RE[+64]TY[8]BO[8 "), std::string::npos);
  EXPECT_NE(KVGtpAnswer(*session, "othello-ggf").find(" O]W[PA]B[H8];)"), std::string::npos);
  EXPECT_EQ(KVGtpAnswer(*session, "final_score"), "= B+64\n\n");
}

#if !defined(_WIN32)
// tools/match --ggf: every game of a timed match (lost on time by neither),
// with passes written out, reads back to the moves the runner printed and to
// its result.
TEST(MatchGgf, RecordsReadBackToTheMovesPlayed) {
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  const TempDir dir;
  const std::string engine = std::string(OTHELLO_BINARY_DIR) + "/othello-gtp --depth 1 --endgame 56";
  const std::string command = "python3 '" + std::string(OTHELLO_SOURCE_DIR) + "/tools/match' --games 2 --jobs 1 " +
                              "--strict --verbose --explicit-passes --time 3 --ggf '" + dir.str() + "/games.ggf' '" +
                              engine + "' '" + engine + "' > '" + dir.str() + "/out'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string out = ReadFile(dir.str() + "/out");
  // The runner's lines: "game N ... B-W ..." with the final counts, and an
  // indented "moves f5d6..." where "ps" stands for a pass.
  std::vector<std::string> printed, results;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() == 2 && w[0] == "moves" && line[0] == ' ') {
      std::string moves;
      for (size_t i = 0; i + 1 < w[1].size(); i += 2)
        if (w[1].compare(i, 2, "ps") != 0) moves += w[1].substr(i, 2);
      printed.push_back(moves);
    } else if (w.size() > 2 && w[0] == "game") {
      // The last count pair before the end of the line.
      for (size_t i = w.size() - 1; i-- > 2;) {
        const size_t dash = w[i].find('-');
        if (dash == std::string::npos || dash == 0 || dash + 1 == w[i].size() ||
            w[i].find_first_not_of("0123456789-") != std::string::npos)
          continue;
        const int margin = std::stoi(w[i].substr(0, dash)) - std::stoi(w[i].substr(dash + 1));
        std::string text = margin > 0 ? "+" : "";
        results.push_back(text += std::to_string(margin));
        break;
      }
    }
  }
  ASSERT_EQ(printed.size(), 2u) << out;
  ASSERT_EQ(results.size(), 2u) << out;

  const std::string file = ReadFile(dir.str() + "/games.ggf");
  std::string_view rest = file;
  size_t games = 0, used = 0;
  GgfGame record;
  std::string error;
  while (rest.find("(;") != std::string_view::npos) {
    ASSERT_TRUE(GgfRead(rest, record, error, &used)) << error;
    rest.remove_prefix(used);
    ASSERT_LT(games, printed.size());
    std::string squares;
    char text[3];
    for (const GgfMove& move : record.moves)
      if (move.square != PASS) squares += KVSquareText(move.square, text);
    for (char& c : squares) c = static_cast<char>(std::tolower(c));
    EXPECT_EQ(squares, printed[games]);
    EXPECT_EQ(GgfFinal(record).toMove, END_OF_GAME);
    EXPECT_EQ(record.result, results[games]);
    EXPECT_EQ(record.clock, "0:03");
    ++games;
  }
  EXPECT_EQ(games, 2u);
}
#endif

}  // namespace
