// The GTP engine: the position and history of one game, the engine player with
// its settings, and the command table that answers a controller line by line.
// The history keeps the passes a controller sent as well as the moves, so an
// undo takes back exactly one of its commands; the Grid is then rebuilt by
// replaying the history from the start position.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brain.h"
#include "context.h"
#include "gamelib.h"
#include "grid.h"
#include "record.h"

// The square of a history entry in which the colour passed.
inline constexpr uint8_t GTP_PASS = 65;
// Longest input line answered; a longer one is refused whole.
inline constexpr size_t GTP_LINE_MAX = 8192;

struct GtpTurn {
  uint8_t square;  // 0..63 or GTP_PASS
  uint8_t colour;
};

// The think settings as KVThinkSetup takes them.
struct GtpSettings {
  int32_t method;
  int32_t depth;
  int32_t endgamePly;
  int32_t timeAllowance;
};

struct GtpSession {
  Grid grid;
  GameRecord record;
  std::vector<GtpTurn> history;
  GtpSettings settings;
  ThinkContext context;
  Brain brain;
  GameLib gameLib;
  bool useGameLib;
  bool thought;        // the context holds the statistics of a genmove
  uint8_t lastMove;    // that genmove's answer and colour
  int32_t lastColour;
  FILE* diagnostics;   // where genmove reports its think; null: nowhere
  bool quit;
};

struct GtpReply {
  bool ok;
  std::string text;
};

using GtpHandler = GtpReply (*)(GtpSession& session, std::span<const std::string_view> args);

struct GtpCommand {
  std::string_view name;
  std::string_view arguments;
  std::string_view help;
  int minArgs;
  int maxArgs;
  GtpHandler handler;
};

std::span<const GtpCommand> KVGtpCommands();

// The settings of the console program, the start position, an empty history and
// the think context set up with them. The brain and game library stay as loaded.
void KVGtpInit(GtpSession& session);
// Null when the think can run with these settings, else why not.
const char* KVGtpCheckSettings(const GtpSettings& settings);
// Resets the think context and sets it up again with the session's settings.
void KVGtpApplySettings(GtpSession& session);
// The whole response to one input line ("= ..." or "? ..." and an empty line),
// or an empty string for a line that asks nothing (blank or a comment).
std::string KVGtpAnswer(GtpSession& session, std::string_view line);

enum GtpRead { GTP_LINE, GTP_END };
// One line without its line feed; of a line longer than GTP_LINE_MAX only the
// first GTP_LINE_MAX + 1 bytes are kept, so the answer can refuse it.
GtpRead KVGtpReadLine(FILE* stream, std::string& line);
// Answers lines until quit or the end of the input; returns the exit status 0.
int KVGtpServe(GtpSession& session, FILE* in, FILE* out);
