// Waiting for a while. Engine loops that must wait a fixed time between checks take a Sleeper, so
// tests can pass one that moves a fake clock instead of blocking the thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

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

// A sleep that another thread can end at once: the wait of a thread that must end promptly when
// its owner stops (the daily deletion of old logs waits a day between runs).
class StoppableSleeper {
 public:
  virtual ~StoppableSleeper() = default;
  // Blocks the calling thread for about `duration`, or until Stop. True when the time has passed;
  // false once Stop has been called (at once when it came before).
  virtual bool SleepUnlessStopped(std::chrono::milliseconds duration) = 0;
  // Ends the sleep in progress and every later one. Callable from any thread.
  virtual void Stop() = 0;
};

// Sleeps on a condition variable, which Stop wakes.
class ThreadStoppableSleeper final : public StoppableSleeper {
 public:
  bool SleepUnlessStopped(std::chrono::milliseconds duration) override;
  void Stop() override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;  // GUARDED_BY(mutex_)
};

}  // namespace platform
