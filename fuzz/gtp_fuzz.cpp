// The GTP command reader: arbitrary bytes as a controller's lines, answered one
// by one. Every answer is a success or a failure ended by an empty line, and the
// board always equals the replay of the history. The think is kept shallow and
// the clock short, so an input full of genmove stays fast.
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "gtp.h"
#include "libinit.h"
#include "solver.h"

namespace {

GtpSession gSession;  // far too large for the stack

constexpr ThinkSettings kShallow{0, 2, 54, 45};

void KeepShallow(GtpSession& session) {
  // A clock gives a few milliseconds at most.
  GtpClock& clock = session.clock;
  for (int64_t* ms : {&clock.mainMs, &clock.periodMs, &clock.leftMs[0], &clock.leftMs[1]})
    if (*ms > 20) *ms = 20;
  ThinkSettings& s = session.game.settings;
  if (s.depth <= kShallow.depth && s.endgamePly >= kShallow.endgamePly) return;
  if (s.depth > kShallow.depth) s.depth = kShallow.depth;
  if (s.endgamePly < kShallow.endgamePly) s.endgamePly = kShallow.endgamePly;
  SessionApplySettings(session.game);
}

bool Init() {
  KVLibInit();
  KVGtpInit(gSession);  // the solver state is process-wide: every session's engine shares it
  gSession.game.engine->PrepareSolver(1 << 16);
  return true;
}

void CheckAnswer(const std::string& answer) {
  if (answer.empty()) return;
  if (answer[0] != '=' && answer[0] != '?') std::abort();
  if (answer.size() < 3 || answer.compare(answer.size() - 2, 2, "\n\n") != 0) std::abort();
  if (answer.find("\n\n") != answer.size() - 2) std::abort();
}

void CheckBoard(const GtpSession& session) {
  Grid replay;
  KVGridStart(replay);
  for (const SessionTurn& turn : session.game.history)
    if (turn.square != PASS && KVPlay(replay, turn.colour, turn.square) != KV_OK) std::abort();
  for (int s = 0; s < 64; ++s)
    if (replay.squares[s] != session.game.grid.squares[s]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Init();
  (void)ready;
  FILE* input = InputStream(data, size);
  if (input == nullptr) return 0;
  KVGtpInit(gSession);
  gSession.game.settings = kShallow;
  SessionApplySettings(gSession.game);
  std::string line;
  while (!gSession.quit && KVGtpReadLine(input, line) == GTP_LINE) {
    if (line.size() > GTP_LINE_MAX + 1) std::abort();
    // Files are not the fuzzer's to open (the GGF reader has a target of its own).
    if (line.find("loadggf") != std::string::npos) continue;
    CheckAnswer(KVGtpAnswer(gSession, line));
    KeepShallow(gSession);
    CheckBoard(gSession);
  }
  std::fclose(input);
  return 0;
}
