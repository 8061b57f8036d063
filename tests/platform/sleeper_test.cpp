#include "sleeper.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(ThreadSleeper, BlocksAtLeastTheTimeAsked) {
  const auto start = std::chrono::steady_clock::now();
  platform::ThreadSleeper::Instance().Sleep(std::chrono::milliseconds(20));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
