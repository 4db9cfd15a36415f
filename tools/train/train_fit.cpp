/*
 * Solves the trainer's ridge regressions in two ways: conjugate gradients over sparse rows for
 * models with many parameters, and direct elimination for a few dense features. Rows are appended
 * to flat arrays, and the solver reaches the matrix only through products that walk those rows, so
 * memory grows with the rows and not with the square of the parameter count. Theta is both the
 * starting point and the result. The tying helpers number the entries of a base-3 table so that
 * mirror images share one parameter.
 */
#include "train_fit.h"

#include <cmath>

#include "patterns.h"

void SparseRows::Add(const int32_t* rowIds, const float* rowValues, float target) {
  ids.insert(ids.end(), rowIds, rowIds + width);
  values.insert(values.end(), rowValues, rowValues + width);
  targets.push_back(target);
}

// Slots with a negative id are skipped, so rows may use fewer than `width` features. An id that
// occurs twice in a row counts twice, which is how tied pattern lookups add up.
double RowPrediction(const SparseRows& rows, size_t row, const std::vector<double>& theta) {
  const size_t base = row * rows.width;
  double sum = 0;
  for (int k = 0; k < rows.width; ++k) {
    const int32_t id = rows.ids[base + k];
    if (id >= 0) sum += rows.values[base + k] * theta[id];
  }
  return sum;
}

namespace {

// out = (A^T A + Lambda) p
void NormalProduct(const SparseRows& rows, const std::vector<double>& lambda, const std::vector<double>& p,
                   std::vector<double>& out) {
  // The ridge term overwrites whatever `out` held, so it has to come before the rows are
  // accumulated. `out` must be a different vector from `p`, which is still read below.
  for (size_t j = 0; j < p.size(); ++j) out[j] = lambda[j] * p[j];
  const size_t n = rows.Rows();
  for (size_t i = 0; i < n; ++i) {
    const double ap = RowPrediction(rows, i, p);
    // A row whose product is zero would add only zeros, so its second pass is skipped.
    if (ap == 0) continue;
    const size_t base = i * rows.width;
    for (int k = 0; k < rows.width; ++k) {
      const int32_t id = rows.ids[base + k];
      if (id >= 0) out[id] += rows.values[base + k] * ap;
    }
  }
}

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (size_t j = 0; j < a.size(); ++j) sum += a[j] * b[j];
  return sum;
}

}  // namespace

FitResult FitLeastSquares(const SparseRows& rows, const std::vector<double>& lambda, std::vector<double>& theta,
                          const FitOptions& options) {
  const size_t m = theta.size();
  const size_t n = rows.Rows();
  // 1. Jacobi preconditioner: the diagonal of A^T A + Lambda.
  std::vector<double> diag(lambda);
  for (size_t i = 0; i < n; ++i) {
    const size_t base = i * rows.width;
    for (int k = 0; k < rows.width; ++k) {
      const int32_t id = rows.ids[base + k];
      if (id >= 0) diag[id] += static_cast<double>(rows.values[base + k]) * rows.values[base + k];
    }
  }
  // With neither a row nor a ridge on a parameter the diagonal is zero. The zero inverse keeps its
  // search direction at zero, so theta retains its starting value there.
  for (double& d : diag) d = d > 0 ? 1.0 / d : 0.0;  // a parameter no row touches stays put

  // 2. r = A^T y - (A^T A + Lambda) theta.
  std::vector<double> r(m), q(m);
  NormalProduct(rows, lambda, theta, q);
  for (size_t j = 0; j < m; ++j) r[j] = -q[j];
  for (size_t i = 0; i < n; ++i) {
    const size_t base = i * rows.width;
    for (int k = 0; k < rows.width; ++k) {
      const int32_t id = rows.ids[base + k];
      if (id >= 0) r[id] += static_cast<double>(rows.values[base + k]) * rows.targets[i];
    }
  }
  std::vector<double> z(m), p(m);
  for (size_t j = 0; j < m; ++j) z[j] = diag[j] * r[j];
  p = z;
  double rz = Dot(r, z);
  // The stopping test is relative to this first residual. If it is zero, the start already solves
  // the system and the loop is skipped, which also avoids dividing by a zero `rz`.
  const double start = std::sqrt(Dot(r, r));

  // 3. Preconditioned conjugate gradients.
  FitResult result;
  for (int it = 0; it < options.maxIterations && start > 0; ++it) {
    if (std::sqrt(Dot(r, r)) <= options.tolerance * start) break;
    NormalProduct(rows, lambda, p, q);
    const double pq = Dot(p, q);
    // Written as a negation so that NaN stops the loop too, before `alpha` divides by `pq`.
    if (!(pq > 0)) break;
    const double alpha = rz / pq;
    for (size_t j = 0; j < m; ++j) {
      theta[j] += alpha * p[j];
      // `q` already holds the matrix times `p`, so the residual is updated without another pass
      // over the rows.
      r[j] -= alpha * q[j];
      z[j] = diag[j] * r[j];
    }
    const double rzNext = Dot(r, z);
    const double beta = rzNext / rz;
    rz = rzNext;
    for (size_t j = 0; j < m; ++j) p[j] = z[j] + beta * p[j];
    result.iterations = it + 1;
  }

  // The reported error is measured on the rows alone; the ridge penalty is left out.
  double sse = 0;
  for (size_t i = 0; i < n; ++i) {
    const double e = RowPrediction(rows, i, theta) - rows.targets[i];
    sse += e * e;
  }
  result.trainMse = n > 0 ? sse / static_cast<double>(n) : 0;
  return result;
}

// `a` is a k by k+1 matrix whose last column is the right-hand side. On a false return `w` is left
// as it was.
bool FitDense(int k, const std::vector<double>& x, const std::vector<double>& y, double ridge, std::vector<double>& w) {
  // Normal equations, then Gaussian elimination with partial pivoting.
  std::vector<double> a(static_cast<size_t>(k) * (k + 1), 0.0);
  const size_t n = y.size();
  for (size_t i = 0; i < n; ++i) {
    const double* row = &x[i * k];
    for (int r = 0; r < k; ++r) {
      for (int c = 0; c < k; ++c) a[r * (k + 1) + c] += row[r] * row[c];
      a[r * (k + 1) + k] += row[r] * y[i];
    }
  }
  for (int r = 0; r < k; ++r) a[r * (k + 1) + r] += ridge;
  for (int col = 0; col < k; ++col) {
    int pivot = col;
    for (int r = col + 1; r < k; ++r)
      if (std::fabs(a[r * (k + 1) + col]) > std::fabs(a[pivot * (k + 1) + col])) pivot = r;
    if (std::fabs(a[pivot * (k + 1) + col]) < 1e-12) return false;
    if (pivot != col)
      for (int c = 0; c <= k; ++c) std::swap(a[col * (k + 1) + c], a[pivot * (k + 1) + c]);
    for (int r = 0; r < k; ++r) {
      // Rows above the pivot are cleared as well as those below, so the system ends up diagonal
      // and each weight is a single division.
      if (r == col) continue;
      const double f = a[r * (k + 1) + col] / a[col * (k + 1) + col];
      if (f == 0) continue;
      for (int c = col; c <= k; ++c) a[r * (k + 1) + c] -= f * a[col * (k + 1) + c];
    }
  }
  w.assign(k, 0.0);
  for (int r = 0; r < k; ++r) w[r] = a[r * (k + 1) + k] / a[r * (k + 1) + r];
  return true;
}

// Reads the base-3 digits from the lowest up and puts digit p at place mirror[p]. With size 3 and
// mirror {2,1,0}, index 5 has digits 2,1,0 and becomes 2*9 + 1*3 + 0 = 21.
int MirrorIndex(int index, const int* mirror, int size) {
  int out = 0;
  for (int p = 0; p < size; ++p, index /= 3) out += (index % 3) * kPowersOfThree[mirror[p]];
  return out;
}

// Numbers parameters in order of first appearance. Only one image per entry is marked, so the
// mirror must be its own inverse. For size 2 and mirror {1,0} the nine entries get 0 1 2 1 3 4 2 4
// 5, six parameters in all.
Tying TieEntries(int size, const int* mirror) {
  Tying t;
  const int entries = kPowersOfThree[size];
  t.parameter.assign(entries, -1);
  for (int i = 0; i < entries; ++i) {
    if (t.parameter[i] >= 0) continue;
    t.parameter[i] = t.count;
    if (mirror != nullptr) t.parameter[MirrorIndex(i, mirror, size)] = t.count;
    ++t.count;
  }
  return t;
}
