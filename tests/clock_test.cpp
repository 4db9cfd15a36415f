// The think under a clock: the budget spread over the moves to come, a timed
// think that always answers a legal move and leaves the session's settings as
// they were, and GTP's time_settings / time_left driving it. No assertion here
// depends on how fast the machine is.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "brain.h"
#include "clock.h"
#include "data_fixture.h"
#include "engine_fixtures.h"
#include "gtp.h"
#include "notation.h"
#include "solver.h"

namespace {

const std::string kData = std::string(OTHELLO_SOURCE_DIR) + "/Database";

using Gtp = std::unique_ptr<GtpSession>;

Gtp NewSession() {
  static Brain brain;
  static const bool loaded = KVLoadBrain("default.brn", kData.c_str(), brain) == KV_OK;
  EXPECT_TRUE(loaded);
  Gtp session(new GtpSession());
  KVGtpInit(*session);
  SessionInit(session->game, &brain);
  static const bool hashed = session->game.engine->PrepareSolver(1 << 20);
  EXPECT_TRUE(hashed);
  return session;
}

TEST(ClockBudget, ThePlainShareOfTheMovesToCome) {
  Grid start;
  KVGridStart(start);
  // 60 s at the start: 1 s kept back, 26 moves before the endgame counted.
  const ThinkBudget opening = KVClockBudget(start, {60000, 0}, false);
  EXPECT_EQ(opening.targetMs, 59000 / 26);
  EXPECT_EQ(opening.limitMs, 3 * opening.targetMs);
  EXPECT_EQ(opening.solveMs, 59000 / 4);
  // Byo-yomi: the period's moves, weighted or not.
  EXPECT_EQ(KVClockBudget(start, {10000, 5}, false).targetMs, 9000 / 5);
  EXPECT_EQ(KVClockBudget(start, {10000, 5}).targetMs, 9000 / 5);
  // In the endgame the moves left are few and the limit stays within half the time.
  Grid late = start;
  late.ply = 50;
  const ThinkBudget end = KVClockBudget(late, {4000, 0}, false);
  EXPECT_EQ(end.targetMs, 3600 / 5);
  EXPECT_LE(end.limitMs, 1800);
  // No time left: the least think.
  EXPECT_EQ(KVClockBudget(start, {0, 0}).limitMs, 1);
  EXPECT_EQ(KVClockBudget(start, {-50, 0}).targetMs, 1);
}

// A game in which every think takes its whole limit (or its solve's), the
// worst a think may do, never runs out of time, weighted or not, from any
// clock (each such think takes at most half what is left); one in which every
// think takes its target spends the time left on the plies that matter most.
TEST(ClockBudget, EveryMoveAtItsLimitNeverLosesOnTime) {
  for (const bool weighted : {false, true})
    for (const int64_t clock : {1, 10, 999, 5000, 60000, 300000, 3600000})
      for (const int first : {0, 1, 6, 30}) {
        int64_t left = clock;
        for (int ply = first; ply < 60 && left >= 1; ply += 2) {
          Grid g;
          KVGridStart(g);
          g.ply = static_cast<uint8_t>(ply);
          const ThinkBudget b = KVClockBudget(g, {left, 0}, weighted);
          ASSERT_GE(b.targetMs, 1);
          ASSERT_LE(b.targetMs, b.limitMs);
          ASSERT_LE(b.limitMs, std::max<int64_t>(left, 1)) << clock << " " << ply;
          ASSERT_LE(b.solveMs, std::max<int64_t>(left, 1)) << clock << " " << ply;
          if (left > 10) {
            ASSERT_LT(b.limitMs, left) << clock << " " << ply;
          }
          left -= std::max(b.limitMs, b.solveMs);
          ASSERT_GE(left, 0) << clock << " " << ply;
        }
      }
  // At its target every move: the middle game's thinks are the longest.
  int64_t left = 60000;
  std::vector<int64_t> spent(60, 0);
  for (int ply = 0; ply < 60; ply += 2) {
    Grid g;
    KVGridStart(g);
    g.ply = static_cast<uint8_t>(ply);
    spent[static_cast<size_t>(ply)] = KVClockBudget(g, {left, 0}).targetMs;
    left -= spent[static_cast<size_t>(ply)];
  }
  EXPECT_GT(spent[24], spent[6]);
  EXPECT_GT(spent[30], spent[50]);
  EXPECT_GT(left, 0);  // the last reserve stays
}

void CountDepths(int depth, SessionMove, int64_t, uintptr_t data) {
  reinterpret_cast<std::vector<int>*>(data)->push_back(depth);
}

// From random positions of the middle game and the endgame, with budgets from
// nothing to plenty, through the timed think and through the depth search: a
// legal move, the depths reported in order, the settings and the time account
// as they were.
TEST(SessionThinkTimed, AlwaysALegalMoveAndTheSettingsKept) {
  const LibPathScope patterns(kData);
  Gtp session = NewSession();
  GameSession& game = session->game;
  std::mt19937 rng(11);
  for (const SearchKind kind : {SearchKind::Timed, SearchKind::Fixed})
    for (const int ply : {8, 24, 40, 47, 54}) {
      game.clockSearch = kind;
      for (const int64_t budget : {1, 30, 300}) {
        const Grid position = RandomPosition(rng, ply);
        ASSERT_EQ(SessionSetUp(game, position), nullptr);
        const ThinkContext& context = game.engine->Context();
        const ThinkContext before = context;
        std::vector<int> depths;
        const SessionMove move = SessionThinkTimed(game, {budget * 30, 0}, kTimedMaxDepth, CountDepths,
                                                   reinterpret_cast<uintptr_t>(&depths));
        ASSERT_LT(move.square, 64);
        EXPECT_TRUE(KVIsLegal(game.grid, game.grid.turn, move.square)) << ply << " " << budget;
        EXPECT_EQ(SessionPlayThought(game), nullptr);  // the session's last think is this move
        EXPECT_FALSE(depths.empty()) << ply << " " << budget;
        if (ply < 46) {
          for (size_t i = 1; i < depths.size(); ++i) EXPECT_GT(depths[i], depths[i - 1]);
        }
        EXPECT_EQ(context.depth, before.depth);
        EXPECT_EQ(context.exactPly, before.exactPly);
        EXPECT_EQ(context.wldPly, before.wldPly);
        EXPECT_EQ(context.timeTotal, before.timeTotal);
        EXPECT_EQ(context.timeLeft, before.timeLeft);
      }
    }
}

// time_settings sets the clock and genmove thinks within it; without one (or
// with GTP's forms of no limit) genmove keeps to the settings' depth.
TEST(GtpClock, TimeSettingsAndTimeLeft) {
  const LibPathScope patterns(kData);
  Gtp session = NewSession();
  EXPECT_FALSE(session->clock.limited);
  const struct {
    const char* line;
    bool limited;
    int64_t left;
    int stones;
  } cases[] = {
      {"time_settings 60 0 0", true, 60000, 0},     {"time_settings 0 10 5", true, 10000, 5},
      {"time_settings 300 30 10", true, 300000, 0}, {"time_settings 0 10 0", false, 0, 0},
      {"time_settings 0 0 0", false, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KVGtpAnswer(*session, c.line), "=\n\n") << c.line;
    EXPECT_EQ(session->clock.limited, c.limited) << c.line;
    if (!c.limited) continue;
    for (int colour = 0; colour < 2; ++colour) {
      EXPECT_EQ(session->clock.leftMs[colour], c.left) << c.line;
      EXPECT_EQ(session->clock.stones[colour], c.stones) << c.line;
    }
  }
  for (const char* bad : {"time_settings 60 0", "time_settings -1 0 0", "time_settings a 0 0", "time_left b 5",
                          "time_left x 5 0", "time_left b -5 0", "time_left w 5 z"})
    EXPECT_EQ(KVGtpAnswer(*session, bad).substr(0, 1), "?") << bad;

  EXPECT_EQ(KVGtpAnswer(*session, "time_settings 6 0 0"), "=\n\n");
  EXPECT_EQ(KVGtpAnswer(*session, "time_left white 3 0"), "=\n\n");
  EXPECT_EQ(session->clock.leftMs[WHITE], 3000);
  EXPECT_EQ(session->clock.leftMs[BLACK], 6000);
  // A genmove spends the mover's time, not the other's; clear_board gives it back.
  const std::string answer = KVGtpAnswer(*session, "genmove b");
  ASSERT_EQ(answer.size(), 6u) << answer;
  EXPECT_LT(session->clock.leftMs[BLACK], 6000);
  EXPECT_EQ(session->clock.leftMs[WHITE], 3000);
  EXPECT_EQ(KVGtpAnswer(*session, "clear_board"), "=\n\n");
  EXPECT_EQ(session->clock.leftMs[BLACK], 6000);
  // Byo-yomi only: a period of 2 moves starts again after two genmoves.
  EXPECT_EQ(KVGtpAnswer(*session, "time_settings 0 1 2"), "=\n\n");
  KVGtpAnswer(*session, "genmove b");
  EXPECT_EQ(session->clock.stones[BLACK], 1);
  KVGtpAnswer(*session, "genmove w");
  KVGtpAnswer(*session, "genmove b");
  EXPECT_EQ(session->clock.stones[BLACK], 2);
  EXPECT_EQ(session->clock.leftMs[BLACK], 1000);
  // No limit again: genmove at the settings' depth, or within --move-time.
  EXPECT_EQ(KVGtpAnswer(*session, "time_settings 0 5 0"), "=\n\n");
  KVGtpAnswer(*session, "genmove w");
  EXPECT_EQ(session->game.engine->Context().lastDepth, session->game.settings.depth - 1);
  session->game.moveMs = 30;
  EXPECT_EQ(KVGtpAnswer(*session, "genmove b").size(), 6u);
}

}  // namespace
