#include "sleeper.h"

#include <thread>

namespace platform {

void ThreadSleeper::Sleep(std::chrono::milliseconds duration) const {
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

const ThreadSleeper& ThreadSleeper::Instance() {
  static const ThreadSleeper sleeper;
  return sleeper;
}

}  // namespace platform
