// The solver's move-ordering evaluation as a model to fit: 34 table lookups on
// the solver board's line and region values, combined with fixed coefficients.
// The nine tables are fitted real-valued (entries that a line's reversal or a
// region's own mirror makes equal are tied), then rounded to int8 at one overall
// scale for all nine, chosen from a few candidates.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "kveorder.h"

inline constexpr int kOrderTables = kOrderLibCount;  // named and sized by kOrderLibs
inline constexpr int kOrderLookups = 34;

// The 46 line and region values of the solver board for the given squares
// (BLACK, WHITE, EMPTY): digit 0 White, 1 empty, 2 Black, short lines padded
// with empty digits. The solver's own computation, without its board.
void OrderLineValues(const uint8_t squares[64], int32_t lines[46]);

struct OrderSample {
  int32_t index[kOrderLookups];  // table index of each lookup, in the fixed lookup order
  float target;                  // Black's view with Black to move, in discs
  uint32_t game;
};

OrderSample MakeOrderSample(const uint8_t squares[64], float target, uint32_t game);

struct OrderTables {
  std::array<std::vector<int8_t>, kOrderTables> tables;
  double scale = 1;  // evaluation units (v) per disc the tables were fitted for
  OrderTables();
};

// v of the ordering evaluation (before the x10 and truncation).
// The ordering search starts its best value at -1000 and takes a move only
// above it, so 10 v must stay inside +-1000: the fit keeps the best scale
// whose tables keep every training row inside.
double OrderEvaluate(const OrderTables& tables, const OrderSample& sample);

struct OrderFitOptions {
  double lambda = 3.0;
  int iterations = 300;
  std::vector<double> scales = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0};
  // When set: the cost of a candidate's tables (the solver's nodes on validation
  // positions), which ranks the candidates that keep every training row inside
  // the window in place of their fit to the training rows.
  std::function<double(const OrderTables&)> validate;
};

struct OrderReport {
  size_t trainRows = 0, heldOutRows = 0;
  int iterations = 0;
  double maeFitted = 0, maeQuantised = 0;            // held-out, in discs (v / scale against the target)
  double maeTrain = 0;                               // training rows, stored tables
  double clipped = 0;                                // share of used entries clipped to the int8 range
  size_t outside = 0;                                // training rows whose 10 v leaves the search's +-1000
  std::vector<std::pair<double, double>> validated;  // scale and cost of every validated candidate
};

OrderReport FitOrderTables(const std::vector<OrderSample>& train, const std::vector<OrderSample>& heldOut,
                           const OrderFitOptions& options, OrderTables& tables);
