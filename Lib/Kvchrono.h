// Time control: a pausable stopwatch, the per-think budget, and the poll that the
// searches and the solver call often. The poll only reads the clock when a
// callback and an interval are installed, and then only once every pollStep nodes.
#pragma once
#include "context.h"

void KVChronoStart(Chrono& chrono, int kind);
int KVChronoTick(int kind);
void KVChronoPause(Chrono& chrono);
void KVChronoResume(Chrono& chrono);
int KVChronoElapsed(const Chrono& chrono);

void KVMoveBudget(const Grid& grid, ThinkContext& context);
void KVStartCounters(ThinkContext& context);
void KVStopCounters(ThinkContext& context);
int KVPollTime(const Grid& position, ThinkContext& context);
