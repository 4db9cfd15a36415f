// The engine's door: two engines on two threads against the same calls one
// after the other, move values against thinks and solves of each move,
// deepening against a think at the last depth, stops from another thread, the
// value in discs, and a scan of the programs' sources for writes to a think
// context and calls of searches behind the door.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brain.h"
#include "data_fixture.h"
#include "engine.h"
#include "engine_fixtures.h"
#include "gamelib.h"
#include "libinit.h"
#include "numeric.h"
#include "solver_fixtures.h"

namespace {

const std::string kData = std::string(OTHELLO_SOURCE_DIR) + "/Database";

const Brain& ShippedBrain() {
  static Brain brain;
  static const bool loaded = [] {
    KVLibInit();
    return KVLoadBrain("default.brn", kData.c_str(), brain) == KV_OK;
  }();
  EXPECT_TRUE(loaded);
  return brain;
}

class EngineTest : public testing::Test {
 protected:
  // An engine with its own solver state and a table of 1 MiB.
  static std::unique_ptr<Engine> NewEngine(int depth = 6, int endgamePly = 46) {
    auto engine = std::make_unique<Engine>(
        EngineSetup{{METHOD_DEFAULT, depth, endgamePly, 0}, &ShippedBrain(), nullptr, 1 << 20});
    EXPECT_TRUE(engine->SolverReady());
    return engine;
  }
  // The same with `threads` value threads.
  static std::unique_ptr<Engine> ThreadedEngine(int threads) {
    auto engine = NewEngine();
    engine->SetValueThreads(threads);
    EXPECT_EQ(engine->ValueThreads(), threads);
    return engine;
  }
  static Limits At(int depth, int endgamePly = 46) {
    Limits limits;
    limits.depth = depth;
    limits.endgamePly = endgamePly;
    return limits;
  }
  LibPathScope patterns_{kData};
};

// What a call answered, for comparing runs.
struct Answer {
  uint8_t move;
  float score;
  uint64_t nodes;
  std::vector<uint8_t> line;
  std::vector<double> values;
  bool operator==(const Answer&) const = default;
};

// A game's worth of calls: thinks in the middle game, deepening, move values,
// solves that fill the engine's own hash table and use what it holds.
std::vector<Answer> Calls(Engine& engine, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Answer> answers;
  for (const int ply : {14, 26, 38}) {
    const Grid position = RandomPosition(rng, ply);
    Limits limits;
    limits.depth = 6;
    limits.endgamePly = 46;
    const Result think = engine.Think(position, limits);
    answers.push_back({think.move, think.score, think.nodes, think.line, {}});
    limits.depth = 4;
    const Result deep = engine.Deepen(position, limits);
    answers.push_back({deep.move, deep.score, deep.nodes, deep.line, {}});
    Answer values{NO_SQUARE, 0, 0, {}, {}};
    for (const MoveValue& value : engine.ValueMoves(position, limits, 0)) {
      values.line.push_back(value.move);
      values.values.push_back(value.value);
    }
    answers.push_back(values);
  }
  for (const int empties : {14, 16, 18}) {
    const Grid position = RandomLatePosition(rng, empties);
    const Result solved = engine.Solve(position, Limits{});
    answers.push_back({solved.move, solved.score, solved.nodes, solved.line, {}});
  }
  return answers;
}

TEST_F(EngineTest, TwoEnginesOnTwoThreadsAnswerAsOneAfterTheOther) {
  std::vector<Answer> alone[2];
  for (int i = 0; i < 2; ++i) alone[i] = Calls(*NewEngine(), 100 + i);
  ASSERT_NE(alone[0], alone[1]);  // different positions

  // Fresh engines, so their tables start empty as the lone ones' did; both
  // threads start together and run the same calls at once.
  std::unique_ptr<Engine> engines[2] = {NewEngine(), NewEngine()};
  std::vector<Answer> together[2];
  std::atomic<int> ready{0};
  auto run = [&](int i) {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    together[i] = Calls(*engines[i], 100 + i);
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(together[i].size(), alone[i].size());
    for (size_t k = 0; k < alone[i].size(); ++k) EXPECT_TRUE(together[i][k] == alone[i][k]) << i << " call " << k;
  }
}

// Each move's value at depth d is the value of a think of depth d - 1 after it
// (a think of a position with one move plays it unsearched, so those are left
// out), depth 1 the evaluation after it; in the solver's range the exact
// values are the solves after each move and the win-loss-draw ones agree in
// sign. Every depth is reported with all moves, best first.
TEST_F(EngineTest, MoveValuesAreTheThinksAndSolvesAfterEachMove) {
  std::mt19937 rng(5);
  auto engine = NewEngine();
  auto judge = NewEngine();
  const Grid middle = RandomPosition(rng, 24);
  const int mover = middle.turn;
  std::vector<std::vector<MoveValue>> depths;
  const std::vector<MoveValue> values = engine->ValueMoves(
      middle, At(4), 0, [&](const std::vector<MoveValue>& best) { depths.push_back(best); });
  ASSERT_EQ(depths.size(), 4u);
  ASSERT_EQ(values, depths.back());
  for (size_t d = 0; d < depths.size(); ++d) {
    ASSERT_EQ(depths[d].size(), LegalMoves(middle).size());
    for (size_t i = 1; i < depths[d].size(); ++i) EXPECT_GE(depths[d][i - 1].value, depths[d][i].value);
    for (const MoveValue& value : depths[d]) {
      EXPECT_EQ(value.depth, static_cast<int>(d) + 1);
      Grid child = middle;
      KVDoMove(child, value.move);
      const double sign = child.turn == mover ? 1.0 : -1.0;
      if (d == 0) {
        const double black = judge->Evaluation(child);
        EXPECT_EQ(value.value, DiscValue(static_cast<float>(mover == BLACK ? black : -black))) << int{value.move};
      } else if (child.turn != END_OF_GAME && child.mobility[child.turn] > 1) {
        const Result think = judge->Think(child, At(static_cast<int>(d)));
        EXPECT_EQ(value.value, DiscValue(static_cast<float>(sign * think.score))) << int{value.move} << " depth " << d;
      }
    }
  }
  EXPECT_EQ(engine->ValueMoves(middle, At(4), 2).size(), 2u);

  const Grid late = RandomLatePosition(rng, 14);
  // The kind of each report, as its moves that do not end the game have it.
  auto phase = [&](const std::vector<MoveValue>& best) {
    for (const MoveValue& value : best) {
      Grid child = late;
      KVDoMove(child, value.move);
      if (child.turn != END_OF_GAME) return value.kind;
    }
    return ResultKind::Book;
  };
  std::vector<ResultKind> kinds;
  const std::vector<MoveValue> solved = engine->ValueMoves(
      late, At(4, 0), 0, [&](const std::vector<MoveValue>& best) { kinds.push_back(phase(best)); });
  EXPECT_EQ(kinds,
            (std::vector<ResultKind>{ResultKind::Searched, ResultKind::Searched, ResultKind::Searched,
                                     ResultKind::Searched, ResultKind::SolvedWinLossDraw, ResultKind::SolvedExact}));
  ASSERT_FALSE(solved.empty());
  EXPECT_EQ(solved.front().value, judge->Solve(late, Limits{}).value);
  for (const MoveValue& value : solved) {
    Grid child = late;
    KVDoMove(child, value.move);
    const int exact = child.turn == END_OF_GAME ? KVFinalMargin(child, late.turn)
                      : child.turn == late.turn ? static_cast<int>(judge->Solve(child, Limits{}).value)
                                                : -static_cast<int>(judge->Solve(child, Limits{}).value);
    EXPECT_EQ(value.value, exact) << int{value.move};
    EXPECT_EQ(value.kind, ResultKind::SolvedExact);
  }
}

// Each move's value at a searched depth as the fixed search finds it: at
// depth 1 the evaluation after the move, deeper a think one ply less deep
// after it (but where the position after it has one move, which a think plays
// unsearched), the final margin after a move that ends the game.
void ExpectFixedSearchValues(Engine& judge, const Grid& position, const std::vector<MoveValue>& values, int depth) {
  ASSERT_EQ(values.size(), LegalMoves(position).size());
  const int mover = position.turn;
  for (const MoveValue& value : values) {
    SCOPED_TRACE(testing::Message() << "ply " << position.ply << " move " << int{value.move} << " depth " << depth);
    Grid child = position;
    KVDoMove(child, value.move);
    const double sign = child.turn == mover ? 1.0 : -1.0;
    if (child.turn == END_OF_GAME) {
      EXPECT_EQ(value.value, KVFinalMargin(child, mover));
    } else if (depth == 1) {
      const double black = judge.Evaluation(child);
      EXPECT_EQ(value.value, DiscValue(static_cast<float>(mover == BLACK ? black : -black)));
    } else if (child.mobility[child.turn] > 1) {
      Limits limits;
      limits.depth = depth - 1;
      const Result think = judge.Think(child, limits);
      EXPECT_EQ(value.value, DiscValue(static_cast<float>(sign * think.score)));
    }
  }
}

// The values stay the fixed search's whatever the table learnt before and on
// any number of threads: each position is valued after a deeper valuing of the
// one before it, whose table then holds deeper entries of the positions below
// (late ones reach the end of the game within the depths).
TEST_F(EngineTest, MoveValuesAreTheFixedSearchsAfterDeeperOnesAndOnThreads) {
  auto judge = NewEngine();
  for (const int threads : {1, 4}) {
    std::mt19937 rng(17);
    auto engine = ThreadedEngine(threads);
    for (const int ply : {9, 23, 38, 49, 53}) {
      const Grid parent = RandomPosition(rng, ply);
      Limits deep;
      deep.depth = 7;
      engine->ValueMoves(parent, deep, 0);
      Grid position = parent;
      KVDoMove(position, engine->ValueMoves(parent, deep, 1).front().move);
      if (position.turn == END_OF_GAME) continue;
      std::vector<std::vector<MoveValue>> depths;
      Limits shallow;
      shallow.depth = 4;
      engine->ValueMoves(position, shallow, 0, [&](const std::vector<MoveValue>& best) { depths.push_back(best); });
      ASSERT_EQ(depths.size(), 4u);
      for (size_t d = 0; d < depths.size(); ++d) ExpectFixedSearchValues(*judge, position, depths[d], static_cast<int>(d) + 1);
    }
  }
}

// Depths in order, each a think of that depth; in the solver's range the
// searched depths first, the solve last.
TEST_F(EngineTest, DeepenReportsEachDepthAndAnswersWithTheDeepest) {
  std::mt19937 rng(8);
  auto engine = NewEngine();
  auto judge = NewEngine();
  const Grid middle = RandomPosition(rng, 20);
  std::vector<int> depths;
  const Result deepest = engine->Deepen(middle, At(5), [&](const Result& depth) {
    depths.push_back(depth.depth);
    EXPECT_EQ(depth.kind, ResultKind::Searched);
    return true;
  });
  EXPECT_EQ(depths, (std::vector<int>{1, 2, 3, 4, 5}));
  const Result think = judge->Think(middle, At(5));
  EXPECT_EQ(deepest.move, think.move);
  EXPECT_EQ(deepest.score, think.score);
  EXPECT_EQ(deepest.line, think.line);
  ASSERT_GE(think.line.size(), 2u);  // the line below the move

  // A callback that wants no deeper search ends the deepening.
  depths.clear();
  engine->Deepen(middle, At(5), [&](const Result& depth) {
    depths.push_back(depth.depth);
    return depth.depth < 2;
  });
  EXPECT_EQ(depths, (std::vector<int>{1, 2}));

  const Grid late = RandomLatePosition(rng, 16);
  std::vector<ResultKind> kinds;
  const Result solved = engine->Deepen(late, At(3, 0), [&](const Result& depth) {
    kinds.push_back(depth.kind);
    return true;
  });
  EXPECT_EQ(kinds, (std::vector<ResultKind>{ResultKind::Searched, ResultKind::Searched, ResultKind::Searched,
                                            ResultKind::SolvedExact}));
  EXPECT_EQ(solved.kind, ResultKind::SolvedExact);
  EXPECT_EQ(solved.depth, 16);
  EXPECT_EQ(solved.value, judge->Solve(late, Limits{}).value);
}

// The timed think through the door: at a fixed depth, without pruning or a
// clock, each depth it reports has the value the fixed alpha-beta search finds
// at that depth; a clock with time to spare solves the endgame exactly (the
// solver's value); the game library answers the opening.
TEST_F(EngineTest, TimedThinkAgreesWithTheFixedSearchAndTheSolver) {
  std::mt19937 rng(31);
  auto engine = NewEngine();
  auto judge = std::make_unique<Engine>(
      EngineSetup{{METHOD_ALPHA_BETA, 1, KV_NO_ENDGAME, 0}, &ShippedBrain(), nullptr, 1 << 20});
  Limits timed;
  timed.kind = SearchKind::Timed;
  timed.depth = 5;
  timed.timed.probCut = timed.timed.book = false;
  for (const int ply : {10, 24, 36, 44}) {
    Grid middle;
    do middle = RandomPosition(rng, ply);
    while (LegalMoves(middle).size() < 2);
    std::vector<Result> depths;
    const Result deepest = engine->Deepen(middle, timed, [&](const Result& depth) {
      depths.push_back(depth);
      return true;
    });
    ASSERT_EQ(depths.size(), 5u) << ply;
    for (const Result& depth : depths) {
      SCOPED_TRACE(testing::Message() << "ply " << ply << " depth " << depth.depth);
      EXPECT_EQ(depth.kind, ResultKind::Searched);
      EXPECT_EQ(depth.score, judge->Think(middle, At(depth.depth, KV_NO_ENDGAME)).score);
    }
    EXPECT_EQ(deepest.depth, 5);
    EXPECT_EQ(deepest.score, depths.back().score);
    EXPECT_TRUE(KVIsLegal(middle, middle.turn, deepest.move));
    EXPECT_EQ(engine->Think(middle, timed).score, deepest.score);  // the same without a report
  }

  Limits clocked = timed;
  clocked.clock = ThinkClock{600000, 0};
  for (const int empties : {10, 14}) {
    const Grid late = RandomLatePosition(rng, empties);
    if (LegalMoves(late).size() < 2) continue;
    const Result solved = engine->Think(late, clocked);
    EXPECT_EQ(solved.kind, ResultKind::SolvedExact) << empties;
    EXPECT_EQ(solved.depth, empties);
    EXPECT_EQ(solved.value, judge->Solve(late, Limits{}).value) << empties;
    Grid after = late;
    KVDoMove(after, solved.move);  // the move keeps the value
    const Result rest = judge->Solve(after, Limits{});
    const double kept = after.turn == END_OF_GAME ? KVFinalMargin(after, late.turn)
                        : after.turn == late.turn ? rest.value
                                                  : -rest.value;
    EXPECT_EQ(kept, solved.value) << empties;
  }

  // Engines share the library's blocks: it lives as long as the test program.
  static GameLib lib{};
  static const ErrorCode loaded = KVLoadGameLib("opening.lib", kData.c_str(), lib);
  ASSERT_EQ(loaded, KV_OK);
  Engine booked(EngineSetup{{METHOD_DEFAULT, 6, 46, 0}, &ShippedBrain(), &lib, 1 << 20});
  Grid start;
  KVGridStart(start);
  Limits book = clocked;
  book.timed.book = true;
  const Result opening = booked.Think(start, book);
  EXPECT_EQ(opening.kind, ResultKind::Book);
  EXPECT_TRUE(KVIsLegal(start, start.turn, opening.move));
}

// A stop set by another thread ends a long call soon with a legal move (or the
// values of the last finished depth); a stop set before the call, a deadline
// passed or a node budget spent still give a legal move, marked stopped.
TEST_F(EngineTest, StopsEndACallWithALegalMove) {
  std::mt19937 rng(13);
  auto engine = NewEngine();
  const Grid middle = RandomPosition(rng, 22);
  std::atomic<bool> stop{false};
  Limits limits = At(KV_MAX_DEPTH);
  limits.stop = &stop;
  const auto legal = [](const Grid& position, uint8_t move) { return KVIsLegal(position, position.turn, move); };
  const auto deepen = [&] { return legal(middle, engine->Deepen(middle, limits).move); };
  const auto valuesOn = [&](Engine& valuer) {
    const std::vector<MoveValue> values = valuer.ValueMoves(middle, limits, 0);
    EXPECT_EQ(values.size(), LegalMoves(middle).size());
    return !values.empty() && legal(middle, values.front().move);
  };
  const auto value = [&] { return valuesOn(*engine); };
  // On four threads, in the middle game and in the solves of 21 empties.
  auto threaded = ThreadedEngine(4);
  const auto threadedValue = [&] { return valuesOn(*threaded); };
  const Grid endgame = RandomLatePosition(rng, 22);
  const auto threadedSolves = [&] {
    Limits solving = At(4, 0);
    solving.stop = &stop;
    std::vector<ResultKind> kinds;
    const std::vector<MoveValue> values = threaded->ValueMoves(
        endgame, solving, 0, [&](const std::vector<MoveValue>& best) { kinds.push_back(best.front().kind); });
    // The searched depths, perhaps the win-loss-draw solves, never the exact ones.
    EXPECT_GE(kinds.size(), 4u);
    EXPECT_LE(kinds.size(), 5u);
    EXPECT_EQ(values.size(), LegalMoves(endgame).size());
    return !values.empty() && legal(endgame, values.front().move);
  };
  // A timed think with neither clock nor deadline searches to the end of the game.
  Limits timed = limits;
  timed.kind = SearchKind::Timed;
  timed.depth = kTimedMaxDepth;
  const auto timedThink = [&] { return legal(middle, engine->Think(middle, timed).move); };
  for (const std::function<bool()>& call : {std::function<bool()>(deepen), std::function<bool()>(value),
                                            std::function<bool()>(timedThink), std::function<bool()>(threadedValue),
                                            std::function<bool()>(threadedSolves)}) {
    stop = false;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const bool answered = call();
    stopper.join();
    // Depth 16 everywhere would take minutes: the stop ended it (the bound is generous, not a timing).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(answered);
  }

  stop = true;
  const Result before = engine->Think(middle, limits);
  EXPECT_TRUE(before.stopped);
  EXPECT_TRUE(KVIsLegal(middle, middle.turn, before.move));
  const Result deepenBefore = engine->Deepen(middle, limits);
  EXPECT_TRUE(deepenBefore.stopped);
  EXPECT_TRUE(KVIsLegal(middle, middle.turn, deepenBefore.move));
  EXPECT_TRUE(engine->ValueMoves(middle, limits, 0).empty());
  const Result timedBefore = engine->Think(middle, timed);
  EXPECT_TRUE(timedBefore.stopped);
  EXPECT_TRUE(KVIsLegal(middle, middle.turn, timedBefore.move));

  Limits late = At(12);
  late.deadline = std::chrono::steady_clock::now();
  const Result past = engine->Think(middle, late);
  EXPECT_TRUE(past.stopped);
  EXPECT_TRUE(KVIsLegal(middle, middle.turn, past.move));
  late.kind = SearchKind::Timed;
  late.deadline = std::chrono::steady_clock::now();
  const Result timedPast = engine->Think(middle, late);
  EXPECT_TRUE(timedPast.stopped);
  EXPECT_TRUE(KVIsLegal(middle, middle.turn, timedPast.move));
  Limits budget = At(12);
  budget.nodes = 20000;
  const Result spent = engine->Think(middle, budget);
  EXPECT_TRUE(spent.stopped);
  EXPECT_TRUE(KVIsLegal(middle, middle.turn, spent.move));
  // The poll comes about every millisecond of search: a few polls' worth at most beyond the budget.
  EXPECT_LT(spent.nodes, 20000u * 50);
}

// A solve stopped part way, wherever the stop lands (in the ordering searches
// at the root or below, in the deep or the shallow variants), leaves nothing
// behind: the solver's own checks hold while it stops (they are on in the
// sanitizer build), and each solve after one agrees with a brute force, on the
// process-wide state and on an engine's own.
TEST_F(EngineTest, AStoppedSolveLeavesTheSolverAsItWas) {
  std::mt19937 rng(41);
  auto own = NewEngine();
  Engine shared(EngineSetup{{METHOD_DEFAULT, 6, 46, 0}, &ShippedBrain(), nullptr, 0});
  ASSERT_TRUE(shared.PrepareSolver(1 << 20));
  for (Engine* engine : {own.get(), &shared}) {
    for (int trial = 0; trial < 40; ++trial) {
      Limits hurried;
      hurried.solve = trial % 2 ? SolveKind::WinLossDraw : SolveKind::Exact;
      hurried.deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(100 + 200 * (trial % 20));
      engine->Solve(RandomLatePosition(rng, 12 + trial % 9), hurried);
      const Grid small = RandomLatePosition(rng, 5 + trial % 6);
      EXPECT_EQ(engine->Solve(small, Limits{}).value, OracleScore(small)) << trial;
    }
  }
}

// The solver's answers through the door, against a brute force on the squares.
TEST_F(EngineTest, SolvesAgreeWithBruteForce) {
  std::mt19937 rng(21);
  auto engine = NewEngine();
  for (int trial = 0; trial < 40; ++trial) {
    const Grid position = RandomLatePosition(rng, 4 + trial % 7);
    const int truth = OracleScore(position);
    const Result exact = engine->Solve(position, Limits{});
    EXPECT_EQ(exact.value, truth) << trial;
    EXPECT_EQ(exact.kind, ResultKind::SolvedExact);
    EXPECT_TRUE(KVIsLegal(position, position.turn, exact.move));
    Limits wld;
    wld.solve = SolveKind::WinLossDraw;
    const Result sign = engine->Solve(position, wld);
    EXPECT_EQ((sign.value > 0) - (sign.value < 0), (truth > 0) - (truth < 0)) << trial;
  }
  Grid over;
  KVGridClear(over);
  for (int s = 0; s < 64; ++s) KVGridPut(over, static_cast<uint8_t>(s), BLACK);
  over.turn = END_OF_GAME;
  EXPECT_EQ(engine->Solve(over, Limits{}).move, NO_SQUARE);
  EXPECT_EQ(engine->Think(over, At(6)).move, NO_SQUARE);
}

TEST(EngineValue, DiscsFromTheMoversSide) {
  const struct {
    float score;
    double value;
  } cases[] = {
      {KVSolvedScore(12), 12},
      {KVSolvedScore(-3), -3},
      {KVSolvedScore(64), 64},
      {0.0f, 0},
      {1.25f, 1.25},
      {-85.5f, -64},
      {76.5f, 64},
      {KV_INFINITY, 64},
      {KVSolvedScore(-64), -64},
      {999999.0f, 64},
  };
  for (const auto& c : cases) EXPECT_EQ(DiscValue(c.score), c.value) << c.score;
}

// The programs above the engine (the console program, the session layer, the
// front ends and the tools) reach it only through its door: no call of a
// search, the solver, the evaluation or the counters, and no assignment to a
// field of a think context. Only the console's start-up sets its Match's
// players up, with the think driver's own set-up calls.
TEST(EngineDoor, ProgramsCallNoSearchAndWriteNoContext) {
  const std::vector<std::string> entries = {
      "KVThink",           "KVAnalyse",       "KVAnalyseMoves",    "KVAnalyseMove",     "KVSortAnalysed",
      "KVEndSolve",        "KVEndAnalyse",    "KVEndInit",         "KVSolve",           "KVSolveDeep",
      "KVSolveEleven",     "KVSolveMiddle",   "KVSolveSmall",      "KVOrderSearch",     "KVOrderEval",
      "KVSearchDefault",   "KVSearchReuse",   "KVSearchPV",        "KVSearchTraced",    "KVSearchMinimax",
      "KVSearchAlphaBeta", "KVPVNode",        "KVTracedNode",      "KVBankNode",        "KVAlphaBetaNode",
      "KVOrderByMinimax",  "KVOrderBySearch", "KVEvaluate",        "KVEvaluateLeaf",    "KVLoadEvalPatterns",
      "KVStartCounters",   "KVStopCounters",  "KVPollTime",        "KVMoveBudget",      "KVThinkReset",
      "KVThinkSetup",      "KVBoardSetup",    "KVPlayFull",        "KVPlayKeyed",       "KVPlayLight",
      "KVClockThink",      "KVTimedThink",    "KVTimedSearchInit", "KVTimedPlayerInit", "KVTableResize",
      "KVTableClear",      "KVTableNewThink", "KVTableStore",      "KVBookMove",
  };
  const std::vector<std::string> fields = {
      "method",     "timeTotal",  "timeLeft",     "depth",      "reserved",     "exactPly",     "wldPly",
      "brain",      "gameLib",    "callback",     "callbackMs", "callbackData", "iterCallback", "iterData",
      "moveBudget", "chrono",     "nextPoll",     "pollStep",   "nodeRate",     "elapsed",      "nodeNb",
      "leafNb",     "spareNb",    "score",        "scoreBlack", "totalNodeNb",  "totalLeafNb",  "totalMs",
      "stop",       "fresh",      "exactDone",    "wldDone",    "solverScore",  "lastPly",      "lastDepth",
      "rows",       "edgeTables", "cornerTables",
  };
  const std::string root = OTHELLO_SOURCE_DIR;
  int files = 0;
  for (const char* folder : {"app", "session", "front", "tools"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/" + folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      ++files;
      const std::string name = std::filesystem::relative(entry.path(), root).generic_string();
      std::ifstream in(entry.path());
      int number = 0;
      bool comment = false;
      for (std::string line; std::getline(in, line);) {
        ++number;
        // The code of the line: comments and string literals blanked.
        std::string code;
        for (size_t i = 0; i < line.size(); ++i) {
          if (comment) {
            if (line.compare(i, 2, "*/") == 0) comment = false, ++i;
            continue;
          }
          if (line.compare(i, 2, "//") == 0) break;
          if (line.compare(i, 2, "/*") == 0) {
            comment = true;
            ++i;
            continue;
          }
          if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i)
              if (line[i] == '\\') ++i;
            code += "\"\"";
            continue;
          }
          code += line[i];
        }
        const auto word = [&](size_t at, size_t length) {
          const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
          return (at == 0 || !part(code[at - 1])) && (at + length == code.size() || !part(code[at + length]));
        };
        for (const std::string& call : entries) {
          for (size_t at = code.find(call + "("); at != std::string::npos; at = code.find(call + "(", at + 1)) {
            if (!word(at, call.size())) continue;
            const bool startUp = name == "app/match.cpp" && (call == "KVThinkReset" || call == "KVThinkSetup");
            EXPECT_TRUE(startUp) << name << ":" << number << " calls " << call << ": " << line;
          }
        }
        // An assignment to a field of something that names a context or a player.
        for (const std::string& field : fields) {
          for (size_t at = code.find(field); at != std::string::npos; at = code.find(field, at + 1)) {
            if (!word(at, field.size()) || at == 0) continue;
            size_t after = at + field.size();
            while (after < code.size() && code[after] == ' ') ++after;
            const bool assigned = after < code.size() &&
                                  ((code[after] == '=' && (after + 1 == code.size() || code[after + 1] != '=')) ||
                                   code.compare(after, 2, "+=") == 0 || code.compare(after, 2, "-=") == 0 ||
                                   code.compare(after, 2, "++") == 0 || code.compare(after, 2, "--") == 0);
            const bool member = code[at - 1] == '.' || (at >= 2 && code.compare(at - 2, 2, "->") == 0);
            if (!assigned || !member) continue;
            size_t begin = at - 1;
            while (begin > 0 && (std::isalnum(static_cast<unsigned char>(code[begin - 1])) || code[begin - 1] == '_' ||
                                 code[begin - 1] == '.' || code[begin - 1] == '>' || code[begin - 1] == '-' ||
                                 code[begin - 1] == '[' || code[begin - 1] == ']' || code[begin - 1] == '(' ||
                                 code[begin - 1] == ')'))
              --begin;
            const std::string object = code.substr(begin, at - begin);
            const bool context = object.find("ontext") != std::string::npos ||
                                 object.find("players") != std::string::npos;
            EXPECT_FALSE(context) << name << ":" << number << " writes " << object << field << ": " << line;
          }
        }
      }
    }
  }
  EXPECT_GT(files, 40);
}

}  // namespace
