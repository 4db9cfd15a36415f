/*
 * Fits the evaluation weights of one stage by least squares and stores them in the compact form
 * StageEvaluate reads. The model is four dense weights plus a table entry for each of four edges
 * and four corners, with mirror images tied to one parameter. FitEvalStage fits real values, picks
 * the GC weights, fits again, then rounds the tables to bytes and refits the dense weights and
 * table scales to them. The parameter vector has one layout throughout: the four dense weights,
 * then the edge parameters, then the corner ones.
 */
#include "train_eval.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "patterns.h"
#include "train_fit.h"

namespace {

// Digit position p of a pattern goes to position mirror[p] in its mirror image:
// the edge reversed end to end, the corner reflected in its diagonal.
constexpr int kEdgeMirror[10] = {7, 6, 5, 4, 3, 2, 1, 0, 9, 8};
// Positions 0, 5 and 9 lie on the diagonal and stay; 1 and 4, 2 and 7, 3 and 10, and 6 and 8
// change places.
constexpr int kCornerMirror[11] = {0, 4, 7, 10, 1, 5, 8, 2, 6, 9, 3};

// Built on the first call and then shared. Stage fits run in several threads, and C++ lets one of
// them build the static while the others wait.
const Tying& EdgeTying() {
  static const Tying t = TieEntries(10, kEdgeMirror);
  return t;
}
const Tying& CornerTying() {
  static const Tying t = TieEntries(11, kCornerMirror);
  return t;
}

// Compares the side to move with the ply's parity: 1 for Black on an even ply or White on an odd
// one, -1 once a pass has turned that round.
int ParitySign(const EvalSample& s) { return ((s.ply & 1) == 0) == (s.sign > 0) ? 1 : -1; }

// The three count ratios with the given GC weights, as the engine computes them.
void Ratios(const EvalSample& s, const double gc[3], double out[3]) {
  // 10 black and 6 white stones with a weight of 8 give 4 / 24, about 0.167. A larger weight pulls
  // the ratio towards 0, small counts most; a weight of 0 needs at least one count above 0.
  const int b = s.stones[0], w = s.stones[1];
  const int fb = s.frontier[0], fw = s.frontier[1];
  const int mb = s.mobility[0], mw = s.mobility[1];
  out[0] = static_cast<double>(b - w) / (static_cast<double>(b + w) + gc[0]);
  out[1] = static_cast<double>(fb - fw) / (static_cast<double>(fb + fw) + gc[1]);
  out[2] = static_cast<double>(mb - mw) / (static_cast<double>(mb + mw) + gc[2]);
}

constexpr int kScalars = 4;  // stone, frontier, mobility, parity

SparseRows BuildRows(const std::vector<EvalSample>& samples, const double gc[3]) {
  SparseRows rows;
  // A row has 12 entries: the 4 dense ones, 4 edges and 4 corners. Equal edges, as on an empty
  // rim, give the same id more than once, and their shares have to add up as they do in
  // PatternPart.
  rows.width = kScalars + 8;
  rows.ids.reserve(samples.size() * rows.width);
  rows.values.reserve(samples.size() * rows.width);
  rows.targets.reserve(samples.size());
  const int cornerBase = kScalars + EdgeParameterCount();
  for (const EvalSample& s : samples) {
    int32_t ids[kScalars + 8];
    float values[kScalars + 8];
    double r[3];
    Ratios(s, gc, r);
    for (int k = 0; k < 3; ++k) {
      ids[k] = k;
      values[k] = static_cast<float>(r[k]);
    }
    ids[3] = 3;
    values[3] = static_cast<float>(ParitySign(s));
    for (int k = 0; k < 4; ++k) {
      ids[kScalars + k] = kScalars + EdgeParameter(s.index[k]);
      // The indices are seen from the side to move while the counts and the target are Black's, so
      // the sign turns the table entry round when White is to move.
      values[kScalars + k] = s.sign;
      ids[kScalars + 4 + k] = cornerBase + CornerParameter(s.index[4 + k]);
      values[kScalars + 4 + k] = s.sign;
    }
    rows.Add(ids, values, s.target);
  }
  return rows;
}

// Black-view pattern part of the real-valued model.
double PatternPart(const EvalSample& s, const std::vector<double>& theta) {
  const int cornerBase = kScalars + EdgeParameterCount();
  double sum = 0;
  for (int k = 0; k < 4; ++k) {
    sum += theta[kScalars + EdgeParameter(s.index[k])];
    sum += theta[cornerBase + CornerParameter(s.index[4 + k])];
  }
  return s.sign * sum;
}

// Least squares of the four dense weights against target - offset.
double FitScalars(const std::vector<EvalSample>& samples, const std::vector<double>& offset, const double gc[3],
                  std::vector<double>& w) {
  std::vector<double> x(samples.size() * kScalars), y(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    double r[3];
    Ratios(samples[i], gc, r);
    x[i * kScalars + 0] = r[0];
    x[i * kScalars + 1] = r[1];
    x[i * kScalars + 2] = r[2];
    x[i * kScalars + 3] = ParitySign(samples[i]);
    y[i] = samples[i].target - offset[i];
  }
  // Infinity makes a failed solve lose the less-than tests in FitEvalStage.
  if (!FitDense(kScalars, x, y, 1e-6 * static_cast<double>(samples.size() + 1), w)) return INFINITY;
  double sse = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    double e = -y[i];
    for (int k = 0; k < kScalars; ++k) e += x[i * kScalars + k] * w[k];
    sse += e * e;
  }
  return sse;
}

double MaeOf(const std::vector<EvalSample>& samples, const EvalStage& stage) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (const EvalSample& s : samples) sum += std::fabs(StageEvaluate(stage, s) - s.target);
  return sum / static_cast<double>(samples.size());
}

// Quantises the tied entries [first, first + count) of theta at the given scale.
std::vector<int8_t> Quantise(const std::vector<double>& theta, int first, int count, double scale) {
  std::vector<int8_t> q(count);
  for (int j = 0; j < count; ++j) {
    // With a scale of 0.02 an entry of 1.234 is stored as 62, while one of 3 would be 150 and is
    // cut to 127. A scale of 0, from a table with no used entry, stores zeros instead of dividing.
    const double v = scale > 0 ? std::round(theta[first + j] / scale) : 0.0;
    q[j] = static_cast<int8_t>(std::clamp(v, -127.0, 127.0));
  }
  return q;
}

// The scale that maps the given quantile of the used entries' magnitudes to 127.
double QuantileScale(const std::vector<double>& theta, int first, int count, const std::vector<uint8_t>& used,
                     double quantile) {
  std::vector<double> mags;
  for (int j = 0; j < count; ++j)
    if (used[first + j]) mags.push_back(std::fabs(theta[first + j]));
  if (mags.empty()) return 0;
  // With 1000 used entries and a quantile of 0.99 this is 989, so the 10 entries ranked above it
  // may go past 127 and be cut.
  const size_t at = std::min(mags.size() - 1,
                             static_cast<size_t>(quantile * static_cast<double>(mags.size() - 1) + 0.5));
  std::nth_element(mags.begin(), mags.begin() + at, mags.end());
  return mags[at] / 127.0;
}

}  // namespace

int EdgeParameter(int index) { return EdgeTying().parameter[index]; }
int CornerParameter(int index) { return CornerTying().parameter[index]; }
int EdgeParameterCount() { return EdgeTying().count; }
int CornerParameterCount() { return CornerTying().count; }
int MirrorEdgeIndex(int index) { return MirrorIndex(index, kEdgeMirror, 10); }
int MirrorCornerIndex(int index) { return MirrorIndex(index, kCornerMirror, 11); }

EvalSample MakeEvalSample(Grid& grid, float target, uint32_t game) {
  // Brings the pattern indices up to date for this position, and so must come before they are
  // read.
  KVPatternIndices(grid);
  EvalSample s{};
  const int view = grid.turn == WHITE ? 1 : 0;
  // The grid's patterns count from 1 here. Slots 0 to 3 receive the edges and 4 to 7 the corners,
  // an order the other functions rely on.
  for (int k = 0; k < 8; ++k) s.index[k] = grid.patternIndex[view][k + 1];
  s.ply = grid.ply;
  s.sign = grid.turn == WHITE ? -1 : 1;
  for (int c = 0; c < 2; ++c) {
    s.stones[c] = grid.stones[c];
    s.mobility[c] = grid.mobility[c];
    s.frontier[c] = grid.frontier[c];
  }
  s.target = target;
  s.game = game;
  return s;
}

double StageEvaluate(const EvalStage& st, const EvalSample& s) {
  int edgeSum = 0, cornerSum = 0;
  for (int k = 0; k < 4; ++k) {
    edgeSum += st.edge[s.index[k]];
    cornerSum += st.corner[s.index[4 + k]];
  }
  float pattern =
      static_cast<float>(static_cast<double>(cornerSum) * st.cornerScale + static_cast<double>(edgeSum) * st.edgeScale);
  if (s.sign < 0) pattern = -pattern;
  const int b = s.stones[0], w = s.stones[1];
  const int fb = s.frontier[0], fw = s.frontier[1];
  const int mb = s.mobility[0], mw = s.mobility[1];
  const double stone = static_cast<double>(b - w) * st.stone / (static_cast<double>(b + w) + st.stoneGC);
  const double frontier = static_cast<double>(fb - fw) * st.frontier / (static_cast<double>(fb + fw) + st.frontierGC);
  const double mobility = static_cast<double>(mb - mw) * st.mobility / (static_cast<double>(mb + mw) + st.mobilityGC);
  return (((frontier + stone) + mobility) + ParitySign(s) * static_cast<double>(st.parity)) +
         static_cast<double>(pattern);
}

StageReport FitEvalStage(const std::vector<EvalSample>& train, const std::vector<EvalSample>& heldOut,
                         const EvalFitOptions& options, EvalStage& stage) {
  StageReport report;
  report.trainRows = train.size();
  report.heldOutRows = heldOut.size();
  const int ne = EdgeParameterCount(), nc = CornerParameterCount();
  const int m = kScalars + ne + nc;
  std::vector<double> lambda(m, options.lambdaPattern);
  for (int k = 0; k < kScalars; ++k) lambda[k] = options.lambdaScalar;
  std::vector<double> theta(m, 0.0);
  // The board is never without stones, so their weight can start at 0; the other two start above
  // 0, which keeps their divisors from being 0.
  double gc[3] = {0.0, 2.0, 2.0};
  FitOptions fo;
  fo.maxIterations = options.iterations;

  // 1. Real-valued fit with the starting GC weights.
  {
    const SparseRows rows = BuildRows(train, gc);
    report.iterations += FitLeastSquares(rows, lambda, theta, fo).iterations;
  }

  // 2. GC weights: one pass of a grid search per kind with the tables held fixed.
  if (!train.empty()) {
    std::vector<double> offset(train.size());
    // With the tables' share taken out, each trial has only four unknowns to solve for, not the
    // whole parameter vector again.
    for (size_t i = 0; i < train.size(); ++i) offset[i] = PatternPart(train[i], theta);
    static const std::vector<double> kCandidates[3] = {
        {0, 4, 8, 16, 32, 64, 128}, {0, 1, 2, 4, 8, 16, 32, 64, 128}, {0, 1, 2, 4, 8, 16, 32, 64, 128}};
    // The order matters: the frontier search already uses the stone weight just chosen, and
    // mobility uses both.
    for (int kind = 0; kind < 3; ++kind) {
      double best = INFINITY, bestGc = gc[kind];
      for (double candidate : kCandidates[kind]) {
        double trial[3] = {gc[0], gc[1], gc[2]};
        trial[kind] = candidate;
        std::vector<double> w;
        const double sse = FitScalars(train, offset, trial, w);
        // Where both counts of a row are 0, a candidate of 0 divides 0 by 0; the error is then NaN
        // or infinite and fails this test, so that candidate is not taken.
        if (sse < best) best = sse, bestGc = candidate;
      }
      gc[kind] = bestGc;
    }
    std::vector<double> w;
    if (FitScalars(train, offset, gc, w) < INFINITY)
      for (int k = 0; k < kScalars; ++k) theta[k] = w[k];
    // The ratios depend on the GC weights, so the rows have to be made anew.
    const SparseRows rows = BuildRows(train, gc);
    report.iterations += FitLeastSquares(rows, lambda, theta, fo).iterations;
  }

  // 3. Held-out error of the real-valued model.
  if (!heldOut.empty()) {
    double sum = 0;
    for (const EvalSample& s : heldOut) {
      double r[3];
      Ratios(s, gc, r);
      const double v = r[0] * theta[0] + r[1] * theta[1] + r[2] * theta[2] + ParitySign(s) * theta[3] +
                       PatternPart(s, theta);
      sum += std::fabs(v - s.target);
    }
    report.maeFitted = sum / static_cast<double>(heldOut.size());
  }

  // 4. Quantise at a few scales; for each, refit the six weights (the four dense
  // ones and the two table scales) against the stored tables, keep the best.
  std::vector<uint8_t> used(m, 0);
  for (const EvalSample& s : train)
    for (int k = 0; k < 4; ++k) {
      used[kScalars + EdgeParameter(s.index[k])] = 1;
      used[kScalars + ne + CornerParameter(s.index[4 + k])] = 1;
    }
  stage.stoneGC = static_cast<float>(gc[0]);
  stage.frontierGC = static_cast<float>(gc[1]);
  stage.mobilityGC = static_cast<float>(gc[2]);
  const double gcStored[3] = {stage.stoneGC, stage.frontierGC, stage.mobilityGC};
  double bestSse = INFINITY;
  // Copied after the plies and GC weights are set, since a whole candidate later replaces the
  // stage.
  EvalStage candidate = stage;
  // A quantile of 1.0 cuts nothing; the lower ones cut the largest entries to give the rest finer
  // steps.
  for (double quantile : {1.0, 0.999, 0.995, 0.99}) {
    const double es = QuantileScale(theta, kScalars, ne, used, quantile);
    const double cs = QuantileScale(theta, kScalars + ne, nc, used, quantile);
    const std::vector<int8_t> qe = Quantise(theta, kScalars, ne, es);
    const std::vector<int8_t> qc = Quantise(theta, kScalars + ne, nc, cs);
    for (int i = 0; i < kEdgeEntries; ++i) candidate.edge[i] = qe[EdgeParameter(i)];
    for (int i = 0; i < kCornerEntries; ++i) candidate.corner[i] = qc[CornerParameter(i)];
    std::vector<double> x(train.size() * 6), y(train.size());
    for (size_t i = 0; i < train.size(); ++i) {
      const EvalSample& s = train[i];
      double r[3];
      Ratios(s, gcStored, r);
      int edgeSum = 0, cornerSum = 0;
      for (int k = 0; k < 4; ++k) {
        edgeSum += candidate.edge[s.index[k]];
        cornerSum += candidate.corner[s.index[4 + k]];
      }
      double* row = &x[i * 6];
      row[0] = r[0], row[1] = r[1], row[2] = r[2], row[3] = ParitySign(s);
      row[4] = s.sign * static_cast<double>(edgeSum), row[5] = s.sign * static_cast<double>(cornerSum);
      y[i] = s.target;
    }
    std::vector<double> w;
    if (!FitDense(6, x, y, 1e-6 * static_cast<double>(train.size() + 1), w)) continue;
    candidate.stone = static_cast<float>(w[0]);
    candidate.frontier = static_cast<float>(w[1]);
    candidate.mobility = static_cast<float>(w[2]);
    candidate.parity = static_cast<float>(w[3]);
    // The scales used for rounding are not kept: the refit gives the table scales that are stored.
    candidate.edgeScale = static_cast<float>(w[4]);
    candidate.cornerScale = static_cast<float>(w[5]);
    double sse = 0;
    for (const EvalSample& s : train) {
      // Measured on the stored form and on training rows only, which keeps the held-out rows out
      // of the choice.
      const double e = StageEvaluate(candidate, s) - s.target;
      sse += e * e;
    }
    if (sse < bestSse) {
      bestSse = sse;
      stage = candidate;  // the candidate differs from the stage only in what the refit set
    }
  }
  report.maeQuantised = MaeOf(heldOut, stage);
  report.maeTrain = MaeOf(train, stage);
  return report;
}
