// The hand-made first data set: table values from simple Othello heuristics.
// Every table is the difference of one score function seen by each colour, so
// the tables are antisymmetric under a colour swap. The evaluation's tables are
// in points seen by the side to move (digits 0 empty, 1 side to move, 2 other);
// the solver's ordering tables are in discs seen by Black (digits 0 White,
// 1 empty, 2 Black), divided by the fixed weight each table gets in the
// ordering evaluation so that the weighted sum is about the disc difference.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kveorder.h"
#include "patterns.h"

namespace heuristics {

enum Cell : int { EMPTY_CELL = 0, FIRST = 1, SECOND = 2 };

inline int other(int colour) { return colour == FIRST ? SECOND : FIRST; }

inline int8_t clampEntry(double value) { return static_cast<int8_t>(std::clamp(std::lround(value), -127L, 127L)); }

// Corner region in the order corner, then along one edge (C, A, B squares),
// then the X-square's row: K, K+u, K+2u, K+3u, K+w, K+w+u (X), K+w+2u, K+2w,
// K+2w+u, K+2w+2u, K+3w.
struct CornerWeights {
  double corner, stable, xEmptyCorner, cEmptyCorner, aSquare, bSquare, xTakenCorner, cTakenCorner;
};

inline double cornerScore(const int c[11], int p, const CornerWeights& w) {
  double v = 0;
  if (c[0] == p) {
    v += w.corner;
    // Discs in an unbroken run from an own corner along an edge cannot be flipped.
    for (int k : {1, 2, 3}) {
      if (c[k] != p) break;
      v += w.stable;
    }
    for (int k : {4, 7, 10}) {
      if (c[k] != p) break;
      v += w.stable;
    }
    if (c[5] == p && c[1] == p && c[4] == p) v += w.stable;
  } else if (c[0] == EMPTY_CELL) {
    // Discs next to an empty corner hand it to the opponent.
    if (c[5] == p) v -= w.xEmptyCorner;
    if (c[1] == p) v -= w.cEmptyCorner;
    if (c[4] == p) v -= w.cEmptyCorner;
    if (c[2] == p) v += w.aSquare;
    if (c[7] == p) v += w.aSquare;
    if (c[3] == p) v += w.bSquare;
    if (c[10] == p) v += w.bSquare;
  } else {
    if (c[5] == p) v -= w.xTakenCorner;
    if (c[1] == p) v -= w.cTakenCorner;
    if (c[4] == p) v -= w.cTakenCorner;
  }
  return v;
}

// Edge of eight squares e[0..7] with the X-squares x0 (next to e[0]) and x7.
struct EdgeWeights {
  double corner, stable, xEmptyCorner, cEmptyCorner, edgeDisc, xOwnCorner;
};

inline double edgeScore(const int e[8], int x0, int x7, int p, const EdgeWeights& w) {
  bool stable[8] = {};
  bool full = true;
  for (int k = 0; k < 8; ++k) full = full && e[k] != EMPTY_CELL;
  double v = 0;
  for (int end : {0, 7}) {
    const int step = end == 0 ? 1 : -1;
    const int x = end == 0 ? x0 : x7;
    if (e[end] == p) {
      v += w.corner;
      stable[end] = true;
      for (int k = end + step; k >= 0 && k < 8 && e[k] == p; k += step) stable[k] = true;
      if (x == p) v += w.xOwnCorner;
    } else if (e[end] == EMPTY_CELL) {
      if (x == p) v -= w.xEmptyCorner;
      if (e[end + step] == p) v -= w.cEmptyCorner;
    }
  }
  for (int k = 1; k < 7; ++k) {
    if (e[k] != p) continue;
    if (stable[k] || full)
      v += w.stable;
    else if (k >= 2 && k <= 5)
      v += w.edgeDisc;
  }
  return v;
}

// A line of `length` real squares: per-position weights for own discs, and a
// frontier weight for own discs beside an empty square of the line.
inline double lineScore(const int* c, int length, int p, const double* own, double frontier) {
  double v = 0;
  for (int k = 0; k < length; ++k) {
    if (c[k] != p) continue;
    v += own[k];
    const bool open = (k > 0 && c[k - 1] == EMPTY_CELL) || (k + 1 < length && c[k + 1] == EMPTY_CELL);
    if (open) v += frontier;
  }
  return v;
}

// Digits of a table index, turned into cells by `code` (digit -> cell).
inline void cellsOf(int index, int count, const int code[3], int* cells) {
  for (int k = 0; k < count; ++k, index /= 3) cells[k] = code[index % 3];
}

inline constexpr int kEvalCode[3] = {EMPTY_CELL, FIRST, SECOND};    // empty, side to move, other
inline constexpr int kSolverCode[3] = {SECOND, EMPTY_CELL, FIRST};  // White, empty, Black

// Table of 3^size entries: entry = scale * (score(FIRST) - score(SECOND)),
// 0 where `reachable` says the index cannot occur.
template <class Score, class Reachable>
std::vector<int8_t> makeTable(int size, const int code[3], double scale, Score score, Reachable reachable) {
  std::vector<int8_t> table(static_cast<size_t>(kPowersOfThree[size]));
  int cells[16];
  for (int i = 0; i < kPowersOfThree[size]; ++i) {
    if (!reachable(i)) continue;
    cellsOf(i, size, code, cells);
    table[static_cast<size_t>(i)] = clampEntry(scale * (score(cells, FIRST) - score(cells, SECOND)));
  }
  return table;
}

inline bool always(int) { return true; }

// --- The evaluation's tables, in points, per stage of the game. ---

inline constexpr EdgeWeights kEvalEdge[3] = {
    {20, 6, 20, 6, 1.5, 2},  // plies 0-19
    {20, 7, 16, 5, 1.5, 2},  // plies 20-39
    {18, 9, 8, 3, 1, 2},     // plies 40-59
};
inline constexpr int32_t kEvalEdgePogs[3] = {0, 20, 40};

inline constexpr CornerWeights kEvalCorner[2] = {
    {20, 5, 20, 5, 2, 1, 2, 2},    // plies 0-29
    {18, 7, 10, 3, 1.5, 1, 1, 1},  // plies 30-59
};
inline constexpr int32_t kEvalCornerPogs[2] = {0, 30};

// Pattern 1's digit order: A1..H1 are the edge, B2 and G2 the X-squares.
inline std::vector<int8_t> evalEdgeTable(const EdgeWeights& w) {
  return makeTable(
      10, kEvalCode, 1.0, [&](const int* c, int p) { return edgeScore(c, c[8], c[9], p, w); }, always);
}

inline std::vector<int8_t> evalCornerTable(const CornerWeights& w) {
  return makeTable(
      11, kEvalCode, 1.0, [&](const int* c, int p) { return cornerScore(c, p, w); }, always);
}

// --- The solver's ordering tables, in discs seen by Black. ---

inline std::vector<int8_t> esCorner11() {
  constexpr CornerWeights w{3.6, 2.0, 8.0, 2.0, 0.6, 0.4, 0.36, 0.6};
  return makeTable(
      11, kSolverCode, 1 / kOrderWeights[0], [&](const int* c, int p) { return cornerScore(c, p, w); }, always);
}

// Edge regions: position 0 is the X-square by the first corner, 1..8 the edge, 9 the other X-square.
inline std::vector<int8_t> esEdge8p2() {
  constexpr EdgeWeights w{0.3, 0.15, 0.3, 0.15, 0.05, 0.05};
  return makeTable(
      10, kSolverCode, 1 / kOrderWeights[1], [&](const int* c, int p) { return edgeScore(c + 1, c[0], c[9], p, w); },
      always);
}

// Second row or column from an edge: C-squares at the ends, X-squares next to them.
inline std::vector<int8_t> esPre1edge8() {
  constexpr double own[8] = {-0.3, -0.3, -0.1, -0.1, -0.1, -0.1, -0.3, -0.3};
  return makeTable(
      8, kSolverCode, 1 / kOrderWeights[2], [&](const int* c, int p) { return lineScore(c, 8, p, own, -0.4); }, always);
}

inline std::vector<int8_t> esPre2edge8() {
  constexpr double own[8] = {0.2, 0, 0.05, 0.05, 0.05, 0.05, 0, 0.2};
  return makeTable(
      8, kSolverCode, 1 / kOrderWeights[3], [&](const int* c, int p) { return lineScore(c, 8, p, own, -0.3); }, always);
}

inline std::vector<int8_t> esPre3edge8() {
  constexpr double own[8] = {0.15, 0, 0, 0, 0, 0, 0, 0.15};
  return makeTable(
      8, kSolverCode, 1 / kOrderWeights[4], [&](const int* c, int p) { return lineScore(c, 8, p, own, -0.3); }, always);
}

// Long diagonals: corners at both ends with their X-squares next to them.
inline double diagonalScore(const int* c, int p) {
  double v = 0;
  for (int end : {0, 7}) {
    const int x = end == 0 ? 1 : 6;
    if (c[end] == p) v += 1.5;
    if (c[x] == p) v += c[end] == EMPTY_CELL ? -1.5 : (c[end] == p ? 0.3 : -0.3);
  }
  constexpr double own[4] = {0, 0, 0, 0};
  return v + lineScore(c + 2, 4, p, own, -0.3);
}

inline std::vector<int8_t> esDiag8() { return makeTable(8, kSolverCode, 1 / kOrderWeights[5], diagonalScore, always); }

// The short diagonals are indexed without their lowest positions, so the top
// digits are always the empty filler; entries that cannot occur stay 0. The
// highest real position is the edge square at the end away from row 1 or 8.
inline std::vector<int8_t> shortDiagonal(int size, int real, double edgeOwn, double frontier, double weight) {
  int filler = 0;
  for (int k = real; k < size; ++k) filler += kPowersOfThree[k];
  const int realCount = kPowersOfThree[real];
  std::vector<double> own(static_cast<size_t>(real), 0.0);
  own.back() = edgeOwn;
  return makeTable(
      size, kSolverCode, 1 / weight, [&](const int* c, int p) { return lineScore(c, real, p, own.data(), frontier); },
      [&](int index) { return index >= filler && index < filler + realCount; });
}

// Weighted for the B8-H2 diagonal (ESDiag8's weight); its three sister diagonals share the table at ESDiag7's.
inline std::vector<int8_t> esDiag7() { return shortDiagonal(7, 6, -0.3, -0.1, kOrderWeights[5]); }
inline std::vector<int8_t> esDiag6() { return shortDiagonal(6, 4, 0.2, -0.1, kOrderWeights[7]); }
inline std::vector<int8_t> esDiag5() { return shortDiagonal(5, 2, 0.1, -0.05, kOrderWeights[8]); }

// The makers of the nine tables, in the load order of kOrderLibs, which names and sizes them.
inline std::vector<int8_t> (*const kOrderTableMakers[kOrderLibCount])() = {
    esCorner11, esEdge8p2, esPre1edge8, esPre2edge8, esPre3edge8, esDiag8, esDiag7, esDiag6, esDiag5,
};

}  // namespace heuristics
