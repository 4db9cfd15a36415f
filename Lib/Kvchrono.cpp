/*
 * Measures thinking time with a stopwatch that stores the time of finished stretches and the start
 * tick of the running one, and uses it for node rates and stop decisions. KVStartCounters zeroes
 * the counts and starts the clock, KVPollTime consults it during a search, and KVStopCounters adds
 * the finished think to the running totals. KVMoveBudget sets the limit that the poll compares
 * with the elapsed time.
 */
#include "Kvchrono.h"

#include "errors.h"
#include "platform.h"

void KVChronoStart(Chrono& chrono, int kind) {
  if (kind != 0) chrono.kind = kind;
  chrono.held = 0;
  chrono.paused = 0;
  chrono.start = KVChronoTick(chrono.kind);
}

int KVChronoTick(int kind) {
  if (kind < 1 || kind > 3) KVFatal(1, "%s:%d %s() NOT YET IMPLEMENTED!!!\n", "Lib/Kvchrono", 37, "-unknown-");
  return static_cast<int>(KVTickMs());
}

void KVChronoPause(Chrono& chrono) {
  if (chrono.paused) return;
  // Read the time before setting the flag: once paused is set, KVChronoElapsed returns held, and
  // the running stretch would be lost.
  chrono.held = KVChronoElapsed(chrono);
  chrono.paused = 1;
}

void KVChronoResume(Chrono& chrono) {
  if (!chrono.paused) return;
  chrono.paused = 0;
  chrono.start = KVChronoTick(chrono.kind);
}

int KVChronoElapsed(const Chrono& chrono) {
  if (chrono.paused) return chrono.held;
  // The tick counter wraps; the difference is taken in 32-bit unsigned arithmetic.
  const uint32_t now = static_cast<uint32_t>(KVChronoTick(chrono.kind));
  return chrono.held + static_cast<int32_t>(now - static_cast<uint32_t>(chrono.start));
}

void KVMoveBudget(const Grid& grid, ThinkContext& context) {
  if (context.timeTotal == 0) {
    context.moveBudget = 0;
    return;
  }
  // Half the remaining plies plus one: at ply 20 that is 21 moves, so 210000 left gives 10000
  // each. At ply 60 the divisor is still 1.
  const int movesLeft = (60 - grid.ply) / 2 + 1;
  int budget = context.timeLeft / movesLeft;
  if (budget < 500) budget = 500;
  context.moveBudget = budget;
}

void KVStartCounters(ThinkContext& context) {
  context.nodeNb = 0;
  context.leafNb = 0;
  context.nodeRate = 0;
  context.nextPoll = 0;
  context.pollStep = 0;
  KVChronoStart(context.chrono, 1);
}

void KVStopCounters(ThinkContext& context) {
  int t = KVChronoElapsed(context.chrono);
  if (t < 100) t = 100;
  context.elapsed = t;
  context.totalMs += static_cast<float>(t);
  context.totalNodeNb += static_cast<float>(context.nodeNb);
  context.totalLeafNb += static_cast<float>(context.leafNb);
  const int64_t nodes = static_cast<int64_t>(context.nodeNb) + context.leafNb;
  context.nodeRate = static_cast<int32_t>(nodes * 1000 / t);
}

int KVPollTime(const Grid& position, ThinkContext& context) {
  const int64_t nodes = static_cast<int64_t>(context.nodeNb) + context.leafNb;
  if (context.callback == nullptr || context.callbackMs == 0 || nodes <= context.nextPoll) return 0;

  KVChronoPause(context.chrono);
  int t = KVChronoElapsed(context.chrono);
  if (t < 100) t = 100;
  const int64_t rate = nodes * 1000 / t;
  context.nodeRate = static_cast<int32_t>(rate);
  // 50000 nodes in 200 ms make a rate of 250000 per second; with callbackMs 100 the step is 25000,
  // so the next poll comes after 75000 nodes.
  context.pollStep = static_cast<int32_t>(rate * context.callbackMs / 1000);
  context.nextPoll = static_cast<int32_t>(nodes + context.pollStep);

  if (context.moveBudget != 0 && t > context.moveBudget) return 1;
  const int answer = context.callback(position, context, context.callbackData);
  KVChronoResume(context.chrono);
  return answer;
}
