// The results of the operations that ended, by sale, for the page that reloads in the middle of a
// sale and has to learn how it ended: every result message the service sent (approved, refused,
// cancelled; payments recovered after a restart under their own sale), newest first. Kept in
// memory for the life of the process, at most kKept of them: the oldest are dropped. Any
// connection reads while the engine's holder writes: under its own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "json.h"

class SaleOutcomes {
 public:
  static constexpr size_t kKept = 1000;

  void Record(int64_t sale_id, const json::Object& result) {
    std::lock_guard lock(mutex_);
    outcomes_.push_front({sale_id, result});
    if (outcomes_.size() > kKept) outcomes_.pop_back();
  }

  // The results recorded for `sale_id`, newest first.
  json::Array Of(int64_t sale_id) const {
    std::lock_guard lock(mutex_);
    json::Array results;
    for (const Outcome& outcome : outcomes_) {
      if (outcome.sale_id == sale_id) results.Add(outcome.result);
    }
    return results;
  }

 private:
  struct Outcome {
    int64_t sale_id;
    json::Object result;
  };
  mutable std::mutex mutex_;
  std::deque<Outcome> outcomes_;  // GUARDED_BY(mutex_), newest first
};
