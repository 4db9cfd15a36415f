/*
 * Fits the nine move-ordering tables to samples by least squares and rounds them to int8. A
 * position is reduced once to 34 table indexes, and the fit's rows, the evaluation and the report
 * read them in the order of kLookups. Entries that mirror each other share one parameter, numbered
 * across all tables by a layout built on first use. The fit runs once, in discs; each candidate
 * scale then only multiplies, rounds and measures, and the best candidate replaces the caller's
 * tables.
 */
#include "train_order.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "grid.h"
#include "patterns.h"
#include "solver_board.h"
#include "train_fit.h"

namespace {

// The lookups: solver-board value number, divisor, table and coefficient.
struct Lookup {
  // A table index is lines[line] / divisor: the division drops the low base-3 digits that pad a
  // short diagonal, one for 3, two for 9 and three for 27.
  int line, divisor, table;
  double coefficient;
};
constexpr Lookup kLookups[kOrderLookups] = {
    {38, 1, 0, kOrderWeights[0]},  {39, 1, 0, kOrderWeights[0]},  {40, 1, 0, kOrderWeights[0]},
    {41, 1, 0, kOrderWeights[0]},  {42, 1, 1, kOrderWeights[1]},  {43, 1, 1, kOrderWeights[1]},
    {44, 1, 1, kOrderWeights[1]},  {45, 1, 1, kOrderWeights[1]},  {1, 1, 2, kOrderWeights[2]},
    {6, 1, 2, kOrderWeights[2]},   {9, 1, 2, kOrderWeights[2]},   {14, 1, 2, kOrderWeights[2]},
    {2, 1, 3, kOrderWeights[3]},   {5, 1, 3, kOrderWeights[3]},   {10, 1, 3, kOrderWeights[3]},
    {13, 1, 3, kOrderWeights[3]},  {3, 1, 4, kOrderWeights[4]},   {4, 1, 4, kOrderWeights[4]},
    {11, 1, 4, kOrderWeights[4]},  {12, 1, 4, kOrderWeights[4]},  {21, 1, 5, kOrderWeights[5]},
    {22, 1, 5, kOrderWeights[5]},  {33, 3, 6, kOrderWeights[5]},  {20, 3, 6, kOrderWeights[6]},
    {23, 3, 6, kOrderWeights[6]},  {32, 3, 6, kOrderWeights[6]},  {19, 9, 7, kOrderWeights[7]},
    {24, 9, 7, kOrderWeights[7]},  {31, 9, 7, kOrderWeights[7]},  {34, 9, 7, kOrderWeights[7]},
    {18, 27, 8, kOrderWeights[8]}, {25, 27, 8, kOrderWeights[8]}, {30, 27, 8, kOrderWeights[8]},
    {35, 27, 8, kOrderWeights[8]},
};

// Which position of a table's index goes where under the tying symmetry; null
// for the short diagonals, whose kept positions have no such symmetry.
const int* TableMirror(int table) {
  // The corner region reads as rows of 4, 3, 3 and 1 squares, and the mirror swaps rows with
  // columns: 1 trades with 4, 2 with 7, 3 with 10 and 6 with 8, while 0, 5 and 9 stay.
  static constexpr int corner[11] = {0, 4, 7, 10, 1, 5, 8, 2, 6, 9, 3};
  static constexpr int edge[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  static constexpr int line[8] = {7, 6, 5, 4, 3, 2, 1, 0};
  switch (table) {
    case 0: return corner;
    case 1: return edge;
    case 2:
    case 3:
    case 4:
    case 5: return line;
    default: return nullptr;
  }
}

// parameter[t][i] is the fitted parameter behind entry i of table t; count is the number of
// parameters over all tables.
struct Layout {
  std::array<std::vector<int32_t>, kOrderTables> parameter;
  std::array<int, kOrderTables> first{};
  int count = 0;
};

const Layout& TheLayout() {
  static const Layout layout = [] {
    Layout l;
    for (int t = 0; t < kOrderTables; ++t) {
      Tying tying = TieEntries(kOrderLibs[t].squares, TableMirror(t));
      for (int32_t& p : tying.parameter) p += l.count;  // the tables' parameters follow one another
      l.first[t] = l.count;
      l.parameter[t] = std::move(tying.parameter);
      l.count += tying.count;
    }
    return l;
  }();
  return layout;
}

// An id can occur more than once in a row, as when two corners look alike, and is then passed once
// per lookup.
SparseRows BuildRows(const std::vector<OrderSample>& samples, double scale) {
  const Layout& l = TheLayout();
  SparseRows rows;
  rows.width = kOrderLookups;
  for (const OrderSample& s : samples) {
    int32_t ids[kOrderLookups];
    float values[kOrderLookups];
    for (int k = 0; k < kOrderLookups; ++k) {
      ids[k] = l.parameter[kLookups[k].table][s.index[k]];
      values[k] = static_cast<float>(kLookups[k].coefficient);
    }
    rows.Add(ids, values, static_cast<float>(s.target * scale));
  }
  return rows;
}

}  // namespace

void OrderLineValues(const uint8_t squares[64], int32_t lines[46]) { KVSolverLineValues(squares, lines); }

OrderSample MakeOrderSample(const uint8_t squares[64], float target, uint32_t game) {
  int32_t lines[46];
  OrderLineValues(squares, lines);
  OrderSample s{};
  // A five-square diagonal full of Black discs has the value 242 * 27 + 13 = 6547, where 13 is
  // three empty digits; 6547 / 27 gives 242, the largest five-digit index.
  for (int k = 0; k < kOrderLookups; ++k) s.index[k] = lines[kLookups[k].line] / kLookups[k].divisor;
  s.target = target;
  s.game = game;
  return s;
}

OrderTables::OrderTables() {
  for (int t = 0; t < kOrderTables; ++t) tables[t].assign(kPowersOfThree[kOrderLibs[t].squares], 0);
}

double OrderEvaluate(const OrderTables& tables, const OrderSample& s) {
  double sum[kOrderTables + 1] = {};  // the ninth slot holds ESDiag7's own three lines
  for (int k = 0; k < kOrderLookups; ++k) {
    const Lookup& l = kLookups[k];
    const int slot = (l.table == 6 && l.coefficient < 0.1) ? kOrderTables : (l.table == 6 ? 5 : l.table);
    sum[slot] += tables.tables[l.table][s.index[k]];
  }
  // C E P1 P2 P3 D8 D7 D6 D5 in the order and with the coefficients the solver uses.
  // In the solver's order of terms, so the sum rounds as the solver's does.
  const double* w = kOrderWeights;
  return sum[0] * w[0] + sum[1] * w[1] + sum[2] * w[2] + sum[3] * w[3] + sum[5] * w[5] + sum[7] * w[7] + sum[8] * w[8] +
         sum[kOrderTables] * w[6] + sum[4] * w[4];
}

OrderReport FitOrderTables(const std::vector<OrderSample>& train, const std::vector<OrderSample>& heldOut,
                           const OrderFitOptions& options, OrderTables& tables) {
  const Layout& l = TheLayout();
  OrderReport report;
  report.trainRows = train.size();
  report.heldOutRows = heldOut.size();
  std::vector<uint8_t> used(l.count, 0);
  for (const OrderSample& s : train)
    for (int k = 0; k < kOrderLookups; ++k) used[l.parameter[kLookups[k].table][s.index[k]]] = 1;

  // The ridge fit of scale x target is scale x the fit of the target, so one fit
  // serves every candidate scale; only the rounding differs.
  FitOptions fo;
  fo.maxIterations = options.iterations;
  std::vector<double> unit(l.count, 0.0);
  {
    const SparseRows rows = BuildRows(train, 1.0);
    report.iterations = FitLeastSquares(rows, std::vector<double>(l.count, options.lambda), unit, fo).iterations;
  }
  // The first candidate beats these values whatever its result, so tables is written unless
  // options.scales is empty.
  double bestMetric = INFINITY;
  size_t bestOutside = SIZE_MAX;
  std::vector<double> theta(l.count);
  for (double scale : options.scales) {
    for (int j = 0; j < l.count; ++j) theta[j] = unit[j] * scale;
    OrderTables candidate;
    candidate.scale = scale;
    size_t clipped = 0, usedCount = 0;
    for (int t = 0; t < kOrderTables; ++t)
      for (size_t i = 0; i < candidate.tables[t].size(); ++i) {
        const int32_t j = l.parameter[t][i];
        // Entries are clamped symmetrically, so -128 is not stored. A unit value of 50.4 at scale
        // 3 gives 151.2, rounds to 151 and is stored as 127.
        const double v = std::round(theta[j]);
        if (used[j]) {
          ++usedCount;
          if (std::fabs(v) > 127) ++clipped;
        }
        candidate.tables[t][i] = static_cast<int8_t>(std::clamp(v, -127.0, 127.0));
      }
    double sse = 0, sae = 0;
    size_t outside = 0;
    for (const OrderSample& s : train) {
      const double v = OrderEvaluate(candidate, s);
      const double e = v / scale - s.target;
      sse += e * e;
      sae += std::fabs(e);
      outside += std::fabs(10 * v) >= 1000;
    }
    // Rows outside the search's window count before the error, or before the
    // validation cost, which is measured only where no row is outside.
    double metric = sse;
    if (options.validate && outside == 0) {
      metric = options.validate(candidate);
      report.validated.push_back({scale, metric});
    }
    // metric decides only between candidates with the same outside count, so a validation cost is
    // not weighed against a squared error: with validate set, both were validated at 0 and neither
    // above it. A tie keeps the earlier scale.
    const bool better = outside < bestOutside || (outside == bestOutside && metric < bestMetric);
    if (better) {
      bestMetric = metric;
      bestOutside = outside;
      report.outside = outside;
      report.maeTrain = train.empty() ? 0 : sae / static_cast<double>(train.size());
      tables = candidate;
      report.clipped = usedCount ? static_cast<double>(clipped) / static_cast<double>(usedCount) : 0;
      // The held-out rows only describe the new best and do not influence the choice. fitted uses
      // the unrounded parameters and quantised the stored entries, so their difference shows what
      // rounding and clipping cost.
      double fitted = 0, quantised = 0;
      for (const OrderSample& s : heldOut) {
        double v = 0;
        for (int k = 0; k < kOrderLookups; ++k)
          v += kLookups[k].coefficient * theta[l.parameter[kLookups[k].table][s.index[k]]];
        fitted += std::fabs(v / scale - s.target);
        quantised += std::fabs(OrderEvaluate(candidate, s) / scale - s.target);
      }
      if (!heldOut.empty()) {
        report.maeFitted = fitted / static_cast<double>(heldOut.size());
        report.maeQuantised = quantised / static_cast<double>(heldOut.size());
      }
    }
  }
  return report;
}
