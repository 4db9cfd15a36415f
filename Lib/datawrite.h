// Writers for the three data formats, producing exactly what the loaders read:
// brain text, pattern header with raw tables, and the game library's header and
// blocks. Each builds the whole file in memory first, so a refused value never
// leaves half a file behind.
#pragma once
#include <cstdint>
#include <string>

#include "brain.h"
#include "errors.h"
#include "gamelib.h"

// Header values may not hold a line feed or a '*' (which could end the header)
// and may not begin with a blank (the loader skips it): such values give 4.

// The brain with one entry per kind, in record order. usage[k][t] (k in the
// order of kBrainKinds) says whether ply t of kind k is written; the loader
// spreads the others. A null usage writes every ply. Name and Comment are
// written when not null. Non-finite weights give 4; a file beyond what the
// loader reads (8192 bytes, or a 4095-character header) gives 3.
ErrorCode KVBrainText(const Brain& brain, const uint8_t (*usage)[60], std::string& text);

// A pattern file of pogNb tables of 3^size entries each from `body`; pogs[j] is
// the first ply of pog j. Values the loader would refuse give 10.
ErrorCode KVPatternText(const char* title, int size, int pogNb, const int32_t* pogs, const int8_t* body,
                        std::string& bytes);

// The library's header keys, its main block, then each info's data and
// auxiliary data. Sizes the loader would refuse (InfoNb above 128, a main block
// or info data of 0 bytes, negative sizes, missing blocks) give 9; a header
// longer than 4094 characters gives 3.
ErrorCode KVGameLibText(const GameLib& lib, std::string& bytes);

// The ProbCut file of the table (Name and Comment when not null); a table the
// loader would refuse gives its code (3 or 33), a header value it could not
// hold 4.
struct ProbCutTable;
ErrorCode KVProbCutText(const ProbCutTable& table, const char* name, const char* comment, std::string& text);

// Writes the bytes to a file; 17 when it cannot be written completely.
ErrorCode KVWriteFile(const char* fileName, const std::string& bytes);

// The shortest decimal text that the brain loader reads back as exactly `value`.
std::string KVFloatText(float value);
