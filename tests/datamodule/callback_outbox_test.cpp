/*
 * Exercises an outbox that writes each kept callback to a numbered file in a folder, posts it
 * through a supplied function and keeps retrying until the post is taken, then removes the file.
 * FakeBackEnd stands in for that function: it answers from a script and records each post with its
 * time. The outbox reports retries through a log function that the fixture collects. The tests
 * cover unchanged retries with growing waits, files left by an earlier outbox being posted at
 * start-up, RetryNow cutting a long wait short, and a callback that cannot be written.
 */
#include "callback_outbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "json.h"
#include "temp_dir.h"
#include "test_processes.h"

namespace {

using namespace std::chrono_literals;

// A sales back end behind the outbox: answers each post from a script ("ok", "refuse" or "throw"),
// and records what it was given and when.
class FakeBackEnd {
 public:
  explicit FakeBackEnd(std::vector<std::string> script) : script_(std::move(script)) {}

  // Locked because the outbox posts from its own thread while the test reads Posts().
  bool Post(const Callback& callback) {
    std::lock_guard lock(mutex_);
    posts_.push_back(
        {callback.url, callback.body, callback.idempotency_key, std::chrono::steady_clock::now()});
    // The n-th post (counting from 1) answers script_[n-1], and any post past the script answers
    // "ok". With {"refuse","throw","refuse"}, posts 1 to 3 fail and post 4 is taken.
    const std::string answer = posts_.size() <= script_.size() ? script_[posts_.size() - 1] : "ok";
    // The message is the one the retry log line at the end of the first test expects.
    if (answer == "throw") throw std::runtime_error("Request Error Timeout was reached");
    return answer == "ok";
  }

  struct Posted {
    std::string url;
    std::string body;
    std::string idempotency_key;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Posted> Posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> script_;
  std::vector<Posted> posts_;
};

class CallbackOutboxTest : public ::testing::Test {
 protected:
  // The log function may run on the outbox's thread, so it appends under log_mutex_. first_delay
  // sets the first retry wait, 20 ms unless a test passes another.
  std::unique_ptr<CallbackOutbox> Outbox(FakeBackEnd& back_end,
                                         std::chrono::milliseconds first_delay = 20ms) {
    return std::make_unique<CallbackOutbox>(
        folder_, platform::SystemFileOperations::Instance(),
        [&back_end](const Callback& callback) { return back_end.Post(callback); },
        [this](const std::string& line) {
          std::lock_guard lock(log_mutex_);
          log_.push_back(line);
        },
        first_delay);
  }

  // Names are sorted so the tests can compare them as a list. A folder that does not exist yet
  // gives an empty list.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder_)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> Log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

  TempDir dir_;
  // Not created by the fixture; the last test puts a plain file at this path.
  std::filesystem::path folder_ = dir_ / "Callbacks";
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

TEST_F(CallbackOutboxTest, AKeptCallbackIsPostedAgainUnchangedUntilTheBackEndTakesIt) {
  FakeBackEnd back_end({"refuse", "throw", "refuse"});
  auto outbox = Outbox(back_end);
  outbox->Keep({"https://vendas.example/v1/sales/tef/callback/t", R"({"type":"result"})", "k1"});
  // The file exists as soon as Keep returns.
  EXPECT_EQ(Files(), std::vector<std::string>{"callback-000001.json"});
  ASSERT_TRUE(Eventually([&] { return outbox->Count() == 0; }));
  EXPECT_TRUE(Files().empty());

  const auto posts = back_end.Posts();
  ASSERT_EQ(posts.size(), 4u);
  for (const auto& post : posts) {
    EXPECT_EQ(post.url, "https://vendas.example/v1/sales/tef/callback/t");
    EXPECT_EQ(post.body, R"({"type":"result"})");
    EXPECT_EQ(post.idempotency_key, "k1");  // every post of one payment carries one key
  }
  // Each wait at least twice the one before.
  for (size_t i = 2; i < posts.size(); ++i) {
    // Checks only the gaps after the second post. For i=2, posts[2]-posts[1] must be at least 40
    // ms; for i=3, posts[3]-posts[2] must be at least 80 ms.
    EXPECT_GE(posts[i].at - posts[i - 1].at, 2 * 20ms * (1 << (i - 2))) << i;
  }
  const auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Novo envio do registro da transação " +
                          (folder_ / "callback-000001.json").string() +
                          ": Request Error Timeout was reached"),
            log.end());
}

TEST_F(CallbackOutboxTest, CallbacksOfAnEarlierRunAreRetriedAtStartUp) {
  {
    FakeBackEnd down({"refuse", "refuse", "refuse", "refuse"});
    // A one-hour wait means the refused callbacks stay on disk until this outbox is destroyed at
    // the end of the block.
    auto outbox = Outbox(down, 1h);
    outbox->Keep({"http://a/1", "one"});
    outbox->Keep({"http://a/2", "two"});
  }
  std::filesystem::create_directories(folder_);
  // Truncated JSON under a higher number, beside the two files from the earlier outbox.
  WriteTextFile(folder_ / "callback-000007.json", "{\"url\":\"http://a/3\"");  // cut short
  EXPECT_EQ(Files(), (std::vector<std::string>{"callback-000001.json", "callback-000002.json",
                                               "callback-000007.json"}));

  FakeBackEnd up({});
  auto outbox = Outbox(up, 1h);
  ASSERT_TRUE(Eventually([&] { return outbox->Count() == 0; }));
  const auto posts = up.Posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].body, "one");
  EXPECT_EQ(posts[1].body, "two");
  // A file that cannot be read as a callback is never posted, and kept for a person.
  EXPECT_EQ(Files(), std::vector<std::string>{"callback-000007.json.invalido"});
}

// With a one-hour delay, only RetryNow can bring the second post within Eventually's time.
TEST_F(CallbackOutboxTest, RetryNowPostsWhatWouldWaitAnHour) {
  FakeBackEnd back_end({"refuse"});
  auto outbox = Outbox(back_end, 1h);
  outbox->Keep({"http://a/1", "one"});
  outbox->RetryNow();
  ASSERT_TRUE(Eventually([&] { return back_end.Posts().size() == 1; }));
  EXPECT_EQ(outbox->Count(), 1u);  // refused: kept, and waits again
  outbox->RetryNow();
  ASSERT_TRUE(Eventually([&] { return outbox->Count() == 0; }));
  EXPECT_EQ(back_end.Posts().size(), 2u);
}

TEST_F(CallbackOutboxTest, ACallbackThatCannotBeWrittenIsAnError) {
  FakeBackEnd back_end({});
  // A plain file at the folder's path makes the write fail. Keep throws, and the callback is not
  // counted.
  WriteTextFile(dir_ / "Callbacks", "a file where the folder should be");
  auto outbox = Outbox(back_end);
  EXPECT_THROW(outbox->Keep({"http://a/1", "one"}), std::runtime_error);
  EXPECT_EQ(outbox->Count(), 0u);
}

}  // namespace
