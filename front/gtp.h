// The GTP engine: the command table that answers a controller line by line
// over one game session. The history keeps the passes a controller sent as
// well as the moves, so an undo takes back exactly one of its commands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session.h"

// Longest input line answered; a longer one is refused whole.
inline constexpr size_t GTP_LINE_MAX = 8192;

// The controller's clock (time_settings, time_left): Canadian byo-yomi, as GTP
// gives it. Without a time limit genmove thinks to the settings' depth.
struct GtpClock {
  bool limited;
  int64_t mainMs, periodMs;  // main time; byo-yomi period
  int32_t periodStones;      // moves per byo-yomi period; 0: no byo-yomi
  int64_t leftMs[2];         // per colour: time left in main time or in the current period
  int32_t stones[2];         // per colour: moves left in the period; 0 while in main time
};

struct GtpSession {
  GameSession game;
  GtpClock clock;
  FILE* diagnostics;  // where genmove reports its think; null: nowhere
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

// The game session as SessionInit leaves it, no diagnostics, not quit.
void KVGtpInit(GtpSession& session);
// The whole response to one input line ("= ..." or "? ..." and an empty line),
// or an empty string for a line that asks nothing (blank or a comment).
std::string KVGtpAnswer(GtpSession& session, std::string_view line);

enum GtpRead { GTP_LINE, GTP_END };
// One line without its line feed; of a line longer than GTP_LINE_MAX only the
// first GTP_LINE_MAX + 1 bytes are kept, so the answer can refuse it.
GtpRead KVGtpReadLine(FILE* stream, std::string& line);
// Answers lines until quit or the end of the input; returns the exit status: 0,
// or 1 when an answer could not be written.
int KVGtpServe(GtpSession& session, FILE* in, FILE* out);
