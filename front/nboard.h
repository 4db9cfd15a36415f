// The NBoard protocol (version 2) over one game session: a GUI sends one
// command per line (nboard, set depth / game / contempt, move, go, hint, ping,
// learn, analyze, quit) and reads one message per line. The server reads
// commands while the engine thinks: a command that changes what the engine
// works on stops a running hint or go, a ping stops a running hint, and every
// command is answered in turn, so a pong always follows every answer to the
// commands before its ping. The side to move is kept by alternation, as GGF
// keeps it: a side with no legal move is to move until the GUI sends its pass.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "ggf.h"
#include "session.h"

// Longest command line answered (a whole game record is one line); a longer one is ignored.
inline constexpr size_t NBOARD_LINE_MAX = 1u << 20;
// Commands read ahead of the one being answered; the reader waits while the queue is full.
inline constexpr size_t NBOARD_QUEUE_MAX = 64;

struct NboardEngine {
  GameSession game;
  std::string name;  // sent as "set myname NAME", one word
  bool clocked;      // the GGF game had a clock: go thinks within it
  GgfClock clock;
  bool passOwed;        // the set-up start's side to move has no move: the session holds its
                        // pass, the GUI has yet to send it
  double used[2];       // seconds each side used, as the game and the moves say
  int32_t moves[2];     // moves each side made since the game's start
  std::string refused;  // why the last set game was refused: until one is accepted the engine
                        // holds no position the GUI has, and go, hint and move answer so
  FILE* out;            // where messages go as they are made; null: only `output`
  FILE* log;            // one-line notes about refused or ignored commands; null: none
  std::string output;   // every message of the last command, each ended by a line feed
  bool quit;
  // Set by the server while a later command that supersedes a running hint
  // (or go) waits; null: a think runs to its limits.
  const std::atomic<bool>* stopHint;
  const std::atomic<bool>* stopGo;
};

// A new game at the standard start, the session's settings, no clock, no output stream.
void NboardInit(NboardEngine& engine);
// Answers one command line; its messages are in `engine.output` (and written to
// `engine.out` as they come).
void NboardAnswer(NboardEngine& engine, std::string_view line);
// Says the engine is ready, then answers lines until quit or the end of the
// input, reading them on this thread while another answers; returns the exit
// status 0.
int NboardServe(NboardEngine& engine, FILE* in);
// The side to move by alternation: BLACK or WHITE (maybe one that has to pass),
// END_OF_GAME once neither side can move.
int NboardToMove(const NboardEngine& engine);
