// Pattern libraries ("Pattern v1.1" files "kvpat.<name>.raw"): per-ply tables of
// signed scores indexed by the base-3 contents of a group of squares, loaded once
// per process into a cache and shared by every caller; and the evaluation's
// eight pattern indices of a position.
#pragma once
#include <cstdint>
#include <cstdio>

#include "errors.h"
#include "grid.h"
#include "itemlist.h"

struct ThinkContext;

// The version line a pattern file's header holds.
inline constexpr const char* kPatternVersion = "Pattern v1.1";

// The evaluation's two libraries, edge tables first, with the squares each
// pattern covers: the Size their files must hold.
struct EvalLibInfo {
  const char* name;
  int32_t squares;
};
inline constexpr EvalLibInfo kEvalEdgeLib = {"edge8p2", 10};
inline constexpr EvalLibInfo kEvalCornerLib = {"corner11", 11};

struct PatternLib {
  char* Path;    // full file name, the cache key
  int32_t Size;  // squares in the pattern
  int32_t PogNb;
  int32_t PlyPog[60];
  int32_t Pogs[60];
  const int8_t* PlyTable[60];
  int8_t* Body;  // PogNb tables of 3^Size entries each
};

inline constexpr int32_t kPowersOfThree[16] = {1,    3,     9,     27,     81,     243,     729,     2187,
                                               6561, 19683, 59049, 177147, 531441, 1594323, 4782969, 14348907};

// Entries of one ply's table of the evaluation's edge8p2 (10 squares) and corner11 patterns.
inline constexpr int kEdgeEntries = kPowersOfThree[10];
inline constexpr int kCornerEntries = kPowersOfThree[11];

// The evaluation's patterns 1..8 as square numbers in digit order: four edges with
// the X-squares next to their corners (edge8p2), four 11-square corner regions
// (corner11). Each is the image of the first of its family under a board symmetry.
inline constexpr uint8_t kEdgePatterns[4][10] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 9, 14},           // A1..H1 B2 G2
    {56, 57, 58, 59, 60, 61, 62, 63, 49, 54},  // A8..H8 B7 G7
    {63, 55, 47, 39, 31, 23, 15, 7, 54, 14},   // H8..H1 G7 G2
    {0, 8, 16, 24, 32, 40, 48, 56, 9, 49},     // A1..A8 B2 B7
};
inline constexpr uint8_t kCornerPatterns[4][11] = {
    {0, 1, 2, 3, 8, 9, 10, 16, 17, 18, 24},        // A1 B1 C1 D1 A2 B2 C2 A3 B3 C3 A4
    {56, 57, 58, 59, 48, 49, 50, 40, 41, 42, 32},  // A8 B8 C8 D8 A7 B7 C7 A6 B6 C6 A5
    {7, 6, 5, 4, 15, 14, 13, 23, 22, 21, 31},      // H1 G1 F1 E1 H2 G2 F2 H3 G3 F3 H4
    {63, 55, 47, 39, 62, 54, 46, 61, 53, 45, 60},  // H8 H7 H6 H5 G8 G7 G6 F8 F7 F6 E8
};

// Creates the process-wide cache unless it exists.
void KVInitPatternCache();
const ItemList* KVPatternCache();

// Finds "kvpat.<name>.raw" along KVLibPath, reading it unless the cache holds it.
// On success all 60 references are written (and *lib set when lib is not null);
// on failure (14, 16, 10) nothing is written and nothing is cached.
ErrorCode KVLoadPatternLib(const char* name, const int8_t* tables[60], PatternLib** lib);
// Reads a pattern file from the start of a stream into a new record that the
// caller owns (KVFreePatternLib); the cache is not involved. 16 or 10 on failure.
ErrorCode KVReadPatternLib(FILE* stream, const char* path, PatternLib** lib);
void KVFreePatternLib(PatternLib* lib);

// Loads the library when a reference of plies firstPly .. firstPly + count - 1
// (within 0..59) is empty; otherwise 0 without touching the file system.
ErrorCode KVEnsurePatterns(const char* name, const int8_t* tables[60], int firstPly, int count);
// The evaluation's "edge8p2" and then "corner11" tables for the plies from the
// grid's on, the context's depth many. A failure, or a library of another pattern
// size, is reported and leaves the references empty.
void KVLoadEvalPatterns(ThinkContext& context, const Grid& grid);
// Both arrays of nine indices of the grid: [0] seen by Black, [1] by White.
void KVPatternIndices(Grid& grid);
// The same from the discs as bit sets ([BLACK], [WHITE]).
void KVPatternIndicesOf(const uint64_t discs[2], int32_t index[2][9]);
