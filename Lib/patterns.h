// STAND-IN (engine branch only): the agreed declarations of the pattern loader,
// until the real module lands. Replace with the loader's own header on merge.
#pragma once
#include <cstdint>

#include "context.h"
#include "errors.h"
#include "grid.h"

struct PatternLib;

void KVInitPatternCache();
ErrorCode KVLoadPatternLib(const char* name, const int8_t* tables[60], PatternLib** lib);
ErrorCode KVEnsurePatterns(const char* name, const int8_t* tables[60], int firstPly, int count);
void KVLoadEvalPatterns(ThinkContext& context, const Grid& grid);
void KVPatternIndices(Grid& grid);
