/*
 * Tests a plain sleeper and a stoppable one, whose sleep returns true after the full time and
 * false once Stop has been called.
 */
#include "sleeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

TEST(ThreadSleeper, BlocksAtLeastTheTimeAsked) {
  const auto start = std::chrono::steady_clock::now();
  platform::ThreadSleeper::Instance().Sleep(std::chrono::milliseconds(20));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(ThreadStoppableSleeper, SleepsTheTimeAskedWhileNotStopped) {
  platform::ThreadStoppableSleeper sleeper;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(sleeper.SleepUnlessStopped(std::chrono::milliseconds(20)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

// Stop may come before or during the day-long sleep on the other thread; either way that sleep,
// and every later one, returns false at once.
TEST(ThreadStoppableSleeper, StopEndsTheSleepOfADayAndEveryLaterOne) {
  platform::ThreadStoppableSleeper sleeper;
  std::future<bool> slept = std::async(
      std::launch::async, [&] { return sleeper.SleepUnlessStopped(std::chrono::hours(24)); });
  sleeper.Stop();
  EXPECT_FALSE(slept.get());
  EXPECT_FALSE(sleeper.SleepUnlessStopped(std::chrono::hours(24)));
}

}  // namespace
