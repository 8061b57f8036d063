// Callbacks the sales back end did not take: a confirmed payment whose result could not be posted
// (an answer other than 2xx, or none) is kept on disk, one file each, and posted again, unchanged,
// until the back end takes it. Retried with a growing delay (from `first_delay`, doubling, at most
// an hour), at start-up, and whenever a later callback goes through.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "file_operations.h"

// One callback: its address, its body, and the key every post of it carries (empty in files of
// earlier versions).
struct Callback {
  std::string url;
  std::string body;
  std::string idempotency_key;
};

class CallbackOutbox {
 public:
  // One post of a kept callback: true when the back end took it (2xx). Throws
  // std::runtime_error when no exchange happened.
  using Post = std::function<bool(const Callback& callback)>;
  using Log = std::function<void(const std::string&)>;

  // Retrying starts at once when `folder` holds callbacks of an earlier run.
  CallbackOutbox(std::filesystem::path folder, platform::FileOperations& files, Post post, Log log,
                 std::chrono::milliseconds first_delay);
  // Waits for an attempt in progress to end.
  ~CallbackOutbox();
  CallbackOutbox(const CallbackOutbox&) = delete;
  CallbackOutbox& operator=(const CallbackOutbox&) = delete;

  // Keeps the callback durably (written, synced, renamed, folder synced) and schedules its first
  // retry. Throws std::runtime_error when it cannot be written.
  void Keep(const Callback& callback);
  // Retries every kept callback now.
  void RetryNow();
  // The number of callbacks kept (not yet taken).
  size_t Count() const;

 private:
  struct Kept {
    std::chrono::steady_clock::time_point due;
    std::chrono::milliseconds delay;
  };

  // REQUIRES: mutex_ held.
  void StartLocked();
  void Run();
  // Posts the callback of `file`; true when it is done with (taken, or set aside as unreadable).
  bool Attempt(const std::filesystem::path& file);

  const std::filesystem::path folder_;
  platform::FileOperations& files_;
  const Post post_;
  const Log log_;
  const std::chrono::milliseconds first_delay_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::filesystem::path, Kept> kept_;  // GUARDED_BY(mutex_), by file, in name order
  int last_number_ = 0;                         // GUARDED_BY(mutex_)
  bool stopping_ = false;                       // GUARDED_BY(mutex_)
  std::thread thread_;                          // started with the first callback to retry
};
