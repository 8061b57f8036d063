// Waiting for a while. Engine loops that must wait a fixed time between checks take a Sleeper, so
// tests can pass one that moves a fake clock instead of blocking the thread.
#pragma once

#include <chrono>

namespace platform {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Blocks the calling thread for about `duration`; a zero or negative duration returns at once.
  virtual void Sleep(std::chrono::milliseconds duration) const = 0;
};

// Sleeps on the calling thread.
class ThreadSleeper final : public Sleeper {
 public:
  void Sleep(std::chrono::milliseconds duration) const override;
  static const ThreadSleeper& Instance();
};

}  // namespace platform
