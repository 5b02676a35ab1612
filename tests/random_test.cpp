/*
 * Checks the uniform generator. Seed 1 must yield exact stored entries and draws. Some seeds leave
 * it stuck at zero, while a negative seed is refused with a printed message and no change. Draws
 * must fall in [0, 1) and reach near both ends, and the free seed function must reach the shared
 * process generator.
 */
#include <gtest/gtest.h>

#include <memory>

#include "random/uniform.h"

namespace pellumar {
namespace {

TEST(UniformGenerator, SeedOneGivesTheKnownTableAndDraws) {
  auto g = std::make_unique<UniformGenerator>();
  g->seed(1);
  EXPECT_EQ(g->entry(0), 16807);
  EXPECT_EQ(g->entry(1), 282475249);
  EXPECT_EQ(g->entry(2), 1622650073);
  const struct {
    std::int32_t stored;
    double value;
  } draws[] = {{1730004694, 0.8055962124813366},
               {1573160455, 0.732559922275804},
               {127400095, 0.059325292213202784}};
  // Draw n stores its integer at entry(n) and returns a double, so each draw is pinned on both
  // sides; any change in the generator's arithmetic shows here.
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(g->next(), draws[n - 1].value) << "draw " << n;
    EXPECT_EQ(g->entry(n), draws[n - 1].stored) << "draw " << n;
  }
}

TEST(UniformGenerator, DegenerateAndRejectedSeeds) {
  // Both seeds leave the generator returning 0.0 on every one of 20000 draws.
  for (int s : {0, 2147483647}) {
    auto g = std::make_unique<UniformGenerator>();
    g->seed(s);
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(g->next(), 0.0) << "seed " << s;
  }
  // A negative seed says so and changes nothing, seeded or not.
  auto fresh = std::make_unique<UniformGenerator>();
  testing::internal::CaptureStdout();
  fresh->seed(-1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SEED error.\n");
  EXPECT_EQ(fresh->next(), 0.0);

  auto a = std::make_unique<UniformGenerator>();
  auto b = std::make_unique<UniformGenerator>();
  a->seed(42);
  b->seed(42);
  // Output is captured only to silence the error line; the 100 matching draws prove the refused
  // seed left state 42 intact.
  testing::internal::CaptureStdout();
  a->seed(-7);
  testing::internal::GetCapturedStdout();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a->next(), b->next());
}

TEST(UniformGenerator, DrawsStayInTheHalfOpenUnitInterval) {
  auto g = std::make_unique<UniformGenerator>();
  g->seed(12345);
  double lo = 1, hi = 0;
  for (int i = 0; i < 200000; ++i) {
    double v = g->next();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Over 200000 draws the extremes must come within 0.001 of each end, so draws are not confined
  // to part of the interval.
  EXPECT_LT(lo, 0.001);
  EXPECT_GT(hi, 0.999);
}

TEST(UniformGenerator, StartUpSeedsTheGeneratorPlacementDrawsFrom) {
  seed(1);
  EXPECT_EQ(processGenerator().entry(0), 16807);
}

}  // namespace
}  // namespace pellumar
