// Background analysis of the opponent's moves: while a person considers a move,
// the engine searches each of the person's legal moves separately, deepening in
// steps of two, keeps each move's rows in a bank of its own and the moves sorted
// with the person's likely best move first. Values are seen by the engine (the
// side to move after the analysed move), so a low value is good for the person.
#pragma once
#include <cstdint>

#include "context.h"
#include "record.h"

// The average number of plies searched below the analysed moves. Does not reset
// the context and leaves the time account alone; `lastPly` ends one ply past the
// analysed position, where the engine's next think starts.
float KVAnalyse(const GameRecord& record, const Grid& grid, ThinkContext& context, KVPollCallback callback,
                uintptr_t callbackData, int callbackMs);
float KVAnalyseMoves(const Grid& position, ThinkContext& context, const GameRecord& record);
float KVAnalyseMove(const Grid& afterMove, ThinkContext& context, uint8_t* move, int bank, int previousDepth,
                    int depthIndex);
// Ascending by value (bank row 0's best), equal values keep their order; each
// move carries its Grid and bank with it.
void KVSortAnalysed(ThinkContext& context, const Grid& position);

// The deepest depth index the analysis reaches without a callback: the search
// depth plus three, at most 15 (a node's private rows).
int KVAnalysisDepthLimit(const ThinkContext& context);
