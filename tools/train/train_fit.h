// Regularised linear least squares over sparse rows, the common core of every
// fit of the trainer. Each row holds a fixed number of (parameter, value) slots,
// which is what every model here looks like: a few dense features plus one table
// entry per pattern lookup. The normal equations are solved by conjugate
// gradients with a diagonal preconditioner, so the design matrix is never formed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SparseRows {
  int width = 0;               // slots per row
  std::vector<int32_t> ids;    // rows x width parameter numbers, -1 for an unused slot
  std::vector<float> values;   // rows x width feature values
  std::vector<float> targets;  // one per row

  size_t Rows() const { return targets.size(); }
  // Appends one row; `ids` and `values` hold `width` slots each.
  void Add(const int32_t* rowIds, const float* rowValues, float target);
};

struct FitOptions {
  int maxIterations = 300;
  double tolerance = 1e-6;  // stop when the residual norm falls by this factor
};

struct FitResult {
  int iterations = 0;
  double trainMse = 0;  // mean squared error of the rows after the fit
};

// Minimises sum_rows (row . theta - target)^2 + sum_j lambda[j] * theta[j]^2.
// `theta` holds the starting point and receives the solution; `lambda` and
// `theta` have one entry per parameter.
FitResult FitLeastSquares(const SparseRows& rows, const std::vector<double>& lambda, std::vector<double>& theta,
                          const FitOptions& options = {});

double RowPrediction(const SparseRows& rows, size_t row, const std::vector<double>& theta);

// Dense least squares for a handful of features: minimises
// sum_i (x_i . w - y_i)^2 + ridge * |w|^2 where x is rows x k, row-major.
// Returns false when the system is singular.
bool FitDense(int k, const std::vector<double>& x, const std::vector<double>& y, double ridge, std::vector<double>& w);

// A pattern table whose entries are tied under a permutation of the index's digit
// positions (position p goes to mirror[p]): an entry and its image share one
// parameter. With no permutation (null) every entry has its own.
struct Tying {
  std::vector<int32_t> parameter;  // by table index, numbered from 0
  int count = 0;                   // parameters used
};
int MirrorIndex(int index, const int* mirror, int size);
Tying TieEntries(int size, const int* mirror);
