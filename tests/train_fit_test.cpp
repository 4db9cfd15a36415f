// The trainer's least-squares core: it must give back weights that generated
// the data, match the closed form of a ridge fit, and the dense solver must
// agree with it.
#include <gtest/gtest.h>

#include <random>

#include "train_fit.h"

namespace {

TEST(TrainFit, RecoversTheWeightsThatMadeTheData) {
  std::mt19937 rng(7);
  std::normal_distribution<double> normal(0.0, 1.0);
  const int params = 60;
  std::vector<double> truth(params);
  for (double& t : truth) t = 3 * normal(rng);
  SparseRows rows;
  rows.width = 6;
  for (int i = 0; i < 2000; ++i) {
    int32_t ids[6];
    float values[6];
    double y = 0;
    for (int k = 0; k < 6; ++k) {
      ids[k] = k == 5 ? -1 : static_cast<int32_t>(rng() % params);  // one slot unused
      values[k] = static_cast<float>(normal(rng));
      if (ids[k] >= 0) y += values[k] * truth[ids[k]];
    }
    rows.Add(ids, values, static_cast<float>(y));
  }
  std::vector<double> theta(params, 0.0);
  const FitResult r = FitLeastSquares(rows, std::vector<double>(params, 1e-9), theta, {500, 1e-10});
  for (int j = 0; j < params; ++j) EXPECT_NEAR(theta[j], truth[j], 1e-3) << j;
  EXPECT_LT(r.trainMse, 1e-6);
  EXPECT_GT(r.iterations, 0);
}

TEST(TrainFit, RidgeMatchesTheClosedFormAndUntouchedParametersStayPut) {
  // One parameter: theta = sum(x y) / (sum(x^2) + lambda).
  SparseRows rows;
  rows.width = 1;
  double xy = 0, xx = 0;
  for (int i = 1; i <= 10; ++i) {
    const int32_t id = 0;
    const float x = static_cast<float>(i) / 4, y = static_cast<float>(i % 3) - 1;
    rows.Add(&id, &x, y);
    xy += static_cast<double>(x) * y;
    xx += static_cast<double>(x) * x;
  }
  std::vector<double> theta = {0.0, 5.0};  // parameter 1 appears in no row
  FitLeastSquares(rows, {2.5, 0.0}, theta);
  EXPECT_NEAR(theta[0], xy / (xx + 2.5), 1e-9);
  EXPECT_EQ(theta[1], 5.0);
}

TEST(TrainFit, DenseSolverAgreesWithTheSparseOne) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  const int k = 4;
  std::vector<double> x, y;
  SparseRows rows;
  rows.width = k;
  for (int i = 0; i < 300; ++i) {
    int32_t ids[k];
    float values[k];
    for (int j = 0; j < k; ++j) {
      ids[j] = j;
      values[j] = static_cast<float>(u(rng));
      x.push_back(values[j]);
    }
    const float target = static_cast<float>(u(rng) * 10);
    y.push_back(target);
    rows.Add(ids, values, target);
  }
  std::vector<double> dense, sparse(k, 0.0);
  ASSERT_TRUE(FitDense(k, x, y, 0.5, dense));
  FitLeastSquares(rows, std::vector<double>(k, 0.5), sparse, {100, 1e-12});
  for (int j = 0; j < k; ++j) EXPECT_NEAR(dense[j], sparse[j], 1e-7);
  // Two equal columns without ridge: singular.
  std::vector<double> same = {1, 1, 2, 2, 3, 3}, w;
  EXPECT_FALSE(FitDense(2, same, {1, 2, 3}, 0.0, w));
}

}  // namespace
