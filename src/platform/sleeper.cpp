#include "sleeper.h"

#include <thread>

namespace platform {

void ThreadSleeper::Sleep(std::chrono::milliseconds duration) const {
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

bool ThreadStoppableSleeper::SleepUnlessStopped(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // A spurious wake-up goes back to sleep for what is left: only Stop ends the wait early.
  return !wake_.wait_for(lock, duration, [this] { return stopped_; });
}

void ThreadStoppableSleeper::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

const ThreadSleeper& ThreadSleeper::Instance() {
  static const ThreadSleeper sleeper;
  return sleeper;
}

}  // namespace platform
