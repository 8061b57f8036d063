/*
 * Keeps failed callbacks as numbered JSON files and retries them on one background thread. Keep
 * writes a file and registers it in kept_ with a due time. Run picks the entry due soonest, waits
 * on wake_ until then, and calls Attempt without holding the lock. A success drops the entry; a
 * failure doubles its delay. mutex_ guards the state shared between callers and the thread, and
 * the destructor stops and joins the thread.
 */
#include "callback_outbox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "files.h"
#include "json.h"

namespace {

constexpr std::chrono::milliseconds kLongestDelay = std::chrono::hours(1);
constexpr char kPrefix[] = "callback-";

// Pads the number to six digits so that name order, which kept_ follows, matches number order. For
// example, 42 gives callback-000042.json.
std::filesystem::path FileNumbered(const std::filesystem::path& folder, int number) {
  char name[40];
  std::snprintf(name, sizeof name, "%s%06d.json", kPrefix, number);
  return folder / name;
}

int NumberOf(const std::filesystem::path& file) {
  // Skips the prefix (sizeof counts the terminating zero, hence the -1). atoi stops at ".json", so
  // callback-000042.json gives 42.
  return std::atoi(file.filename().string().c_str() + sizeof kPrefix - 1);
}

}  // namespace

CallbackOutbox::CallbackOutbox(std::filesystem::path folder, platform::FileOperations& files,
                               Post post, Log log, std::chrono::milliseconds first_delay)
    : folder_(std::move(folder)),
      files_(files),
      post_(std::move(post)),
      log_(std::move(log)),
      first_delay_(first_delay) {
  std::lock_guard lock(mutex_);
  for (const auto& file : files_.Find(folder_ / (std::string(kPrefix) + "*.json"))) {
    // Files left from an earlier run are due at once, starting from first_delay_.
    kept_[file] = {std::chrono::steady_clock::now(), first_delay_};
    // Numbering continues after the highest file found, so a later Keep never overwrites one.
    last_number_ = std::max(last_number_, NumberOf(file));
  }
  if (!kept_.empty()) StartLocked();
}

CallbackOutbox::~CallbackOutbox() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that Run cannot miss it between checking stopping_ and starting to
    // wait.
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CallbackOutbox::Keep(const Callback& callback) {
  json::Object record;
  record.Add("url", callback.url).Add("body", callback.body);
  if (!callback.idempotency_key.empty()) record.Add("idempotency_key", callback.idempotency_key);
  std::lock_guard lock(mutex_);
  std::error_code ignored;  // a folder that cannot be made fails the write below, with its reason
  std::filesystem::create_directories(folder_, ignored);
  // last_number_ is raised only after the write succeeds, so a failed write leaves the number free
  // for the next call.
  const std::filesystem::path file = FileNumbered(folder_, last_number_ + 1);
  platform::WriteFileDurably(files_, file, record.ToString());
  ++last_number_;
  // A new callback has just failed, so its first retry waits first_delay_.
  kept_[file] = {std::chrono::steady_clock::now() + first_delay_, first_delay_};
  log_("Registro da transação guardado para novo envio: " + file.string());
  StartLocked();
  wake_.notify_all();
}

void CallbackOutbox::RetryNow() {
  {
    std::lock_guard lock(mutex_);
    // Only the due times change; delays stay, so a further failure keeps growing from where it
    // was.
    for (auto& [file, kept] : kept_) kept.due = std::chrono::steady_clock::now();
  }
  wake_.notify_all();
}

size_t CallbackOutbox::Count() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

void CallbackOutbox::StartLocked() {
  // The thread is started once, on first need, and then lives until the destructor.
  if (!thread_.joinable()) thread_ = std::thread(&CallbackOutbox::Run, this);
}

void CallbackOutbox::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto next =
        std::min_element(kept_.begin(), kept_.end(),
                         [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    if (next == kept_.end()) {
      wake_.wait(lock);
      continue;
    }
    if (next->second.due > std::chrono::steady_clock::now()) {
      // A notify from Keep, RetryNow or the destructor ends the wait early, and the loop picks
      // again.
      wake_.wait_until(lock, next->second.due);
      continue;
    }
    const std::filesystem::path file = next->first;
    // The post runs unlocked so that Keep and Count are not held up by the network.
    lock.unlock();
    const bool done = Attempt(file);
    lock.lock();
    const auto kept = kept_.find(file);
    if (kept == kept_.end()) continue;
    if (done) {
      kept_.erase(kept);
    } else {
      // With a first_delay of 30 s, successive failures wait 60 s, 120 s, 240 s, and so on, up to
      // 3600 s.
      kept->second.delay = std::min(kept->second.delay * 2, kLongestDelay);
      kept->second.due = std::chrono::steady_clock::now() + kept->second.delay;
    }
  }
}

bool CallbackOutbox::Attempt(const std::filesystem::path& file) {
  std::optional<json::Object> record;
  try {
    record = json::ParseObject(files_.Read(file));
  } catch (const std::exception& error) {
    log_("Novo envio do registro da transação " + file.string() + ": " + error.what());
    return false;
  }
  const json::Value* url = record ? record->Find("url") : nullptr;
  const json::Value* body = record ? record->Find("body") : nullptr;
  if (url == nullptr || body == nullptr) {
    // Never posted as something it is not: kept for a person to look at.
    try {
      files_.Rename(file, platform::Utf8Path(file.string() + ".invalido"));
    } catch (const std::exception&) {
      // Left where it is; it is not retried in this run.
    }
    log_("Registro da transação inválido, posto de lado: " + file.string());
    // Reported as done so that it leaves kept_ and is never retried.
    return true;
  }
  try {
    const json::Value* key = record->Find("idempotency_key");
    if (!post_({url->Text(), body->Text(), key != nullptr ? key->Text() : ""})) return false;
  } catch (const std::exception& error) {
    log_("Novo envio do registro da transação " + file.string() + ": " + error.what());
    return false;
  }
  try {
    // A failed removal still counts as done, so the callback is not posted again in this run. The
    // file remains and is picked up at the next start.
    if (!platform::RemoveFileDurably(files_, file)) {
      log_("Registro da transação enviado, arquivo não apagado: " + file.string());
    }
  } catch (const std::exception& error) {
    log_("Registro da transação enviado, arquivo não apagado: " + file.string() + " - " +
         error.what());
  }
  return true;
}
