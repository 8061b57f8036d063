#include "sale_outcomes.h"

#include <gtest/gtest.h>

namespace {

json::Object Result(int n) {
  json::Object result;
  result.Add("type", "result").Add("n", n);
  return result;
}

TEST(SaleOutcomes, NewestFirstPerSaleAndTheOldestDroppedBeyondTheBound) {
  SaleOutcomes outcomes;
  outcomes.Record(15, Result(1));
  outcomes.Record(16, Result(2));
  outcomes.Record(15, Result(3));
  EXPECT_EQ(outcomes.Of(15).ToString(), R"([{"type":"result","n":3},{"type":"result","n":1}])");
  EXPECT_EQ(outcomes.Of(99).ToString(), "[]");
  // One more than the bound, in all.
  for (int n = 4; n < 4 + static_cast<int>(SaleOutcomes::kKept) - 2; ++n) {
    outcomes.Record(20, Result(n));
  }
  // Sale 15's first result was the oldest of all kept: it is the one dropped.
  EXPECT_EQ(outcomes.Of(15).ToString(), R"([{"type":"result","n":3}])");
  EXPECT_EQ(outcomes.Of(16).ToString(), R"([{"type":"result","n":2}])");
  EXPECT_EQ(outcomes.Of(20).Size(), SaleOutcomes::kKept - 2);
}

}  // namespace
