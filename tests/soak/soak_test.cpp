// Long runs against one running service: thousands of short connections, hundreds of idle ones
// held while sales run, slow clients trickling their bytes, cashiers vanishing in the middle of a
// sale. Afterwards the service must be as it was: its threads and open files back to the
// baseline, its memory grown by no more than a few MiB, /version answered as fast as before, and
// every approved library transaction confirmed or undone exactly once.
//
// CORVANE_SOAK_SCALE sets the size of each run as a fraction of the full one (default 0.1, the
// short run; scripts/soak runs 1). CORVANE_SOAK_SEED fixes the random disconnects. Every test
// prints its figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "cashier.h"
#include "mock_back_end.h"
#include "running_service.h"
#include "service_process.h"
#include "session_tokens.h"
#include "test_certificates.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// How much the resident memory may grow over a run. Not checked under a sanitizer, which keeps
// freed memory in quarantine; there the leak checker at the service's exit speaks instead.
constexpr long kRssAllowanceKiB = 8 * 1024;

double Scale() {
  const char* scale = std::getenv("CORVANE_SOAK_SCALE");
  return scale != nullptr && *scale != '\0' ? std::atof(scale) : 0.1;
}

// `full` scaled, at least 1.
int Sized(int full) { return std::max(1, static_cast<int>(std::lround(full * Scale()))); }

long Ms(Clock::duration duration) {
  return static_cast<long>(std::chrono::duration_cast<milliseconds>(duration).count());
}

// What the service holds: its threads, its open file descriptors, its resident memory.
struct Figures {
  int threads = 0;
  int fds = 0;
  long rss_kib = 0;
};

Figures Measure(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  Figures figures;
  std::error_code error;
  for (const auto& entry [[maybe_unused]] :
       std::filesystem::directory_iterator(proc / "task", error)) {
    ++figures.threads;
  }
  for (const auto& entry [[maybe_unused]] :
       std::filesystem::directory_iterator(proc / "fd", error)) {
    ++figures.fds;
  }
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) figures.rss_kib = std::atol(line.c_str() + 6);
  }
  return figures;
}

// True when `now` holds no more threads and files than `before`.
bool HoldsNoMore(const Figures& now, const Figures& before) {
  return now.threads <= before.threads && now.fds <= before.fds;
}

std::string Joined(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& message : messages) text += message + "\n";
  return text;
}

const std::string kApproved = R"({"type":"result","status":"approved")";

// One service, with a sales back end over HTTPS it trusts and the stand-in library's journal.
// The baseline is taken once the service has served one connection and one sale, so what its
// first use loads once (the library, the HTTP client) is part of it.
class Soak : public ::testing::Test {
 protected:
  Soak()
      : certificates_(MakeCertificates(dir_.path())),
        back_end_(dir_ / "server_cert.pem", dir_ / "server_key.pem"),
        service_({.environment = {"CORVANE_CA_BUNDLE=" + (dir_ / "ca_cert.pem").string(),
                                  "CLISITEF_SIM_JOURNAL=" + (dir_ / "journal.txt").string()}}) {}

  static bool MakeCertificates(const std::filesystem::path& folder) {
    WriteTestCertificates(folder);
    return true;
  }

  void SetUp() override {
    const Figures started = Now();
    EXPECT_EQ(MessageType(service_.Exchange(VersionRequest()).at(0)), "version");
    const std::vector<std::string> sale = Sale();
    ASSERT_EQ(sale.back().rfind(kApproved, 0), 0u) << Joined(sale);
    // The connections of the warm-up are gone once their threads are. (Just after its start the
    // service may still run a thread of its start-up.)
    EXPECT_TRUE(Eventually([&] { return Now().threads <= started.threads; }))
        << "threads at start " << started.threads << ", now " << Now().threads;
    baseline_ = Now();
    baseline_.threads = SettledThreads();
    version_before_ = VersionTime();
  }

  // The fewest threads the service runs once nothing it started is still ending. A thread of its
  // start-up or of the warm-up's connection may outlive them by a moment, longer on a loaded
  // machine; a baseline that counted it would let the wait for a connection's end pass while that
  // connection still holds the engine, and the next sale would go unanswered.
  int SettledThreads() {
    const auto quiet_for = milliseconds(1000);
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    int fewest = Now().threads;
    auto fewest_since = Clock::now();
    while (Clock::now() - fewest_since < quiet_for && Clock::now() < give_up) {
      std::this_thread::sleep_for(milliseconds(20));
      if (const int threads = Now().threads; threads < fewest) {
        fewest = threads;
        fewest_since = Clock::now();
      }
    }
    return fewest;
  }

  Figures Now() { return Measure(service_.Process().pid()); }

  // A connection with a session whose callbacks go to the back end.
  std::unique_ptr<WebSocketTestClient> Cashier(std::string& session) {
    auto client = service_.Connect();
    session = OpenSession(*client, SessionToken(SessionClaims(back_end_.BaseUrl() + "/api")));
    return client;
  }

  // A credit sale on a connection of its own, answered to the end.
  std::vector<std::string> Sale(const std::string& operation = "3") {
    std::string session;
    auto client = Cashier(session);
    client->SendText(PaymentRequest(session, operation, "12,50"));
    std::vector<std::string> messages = AnswerPrompts(*client, {"result", "error"});
    AwaitOperationEnd(*client);
    return messages;
  }

  // From a new connection to the answer of /version.
  milliseconds VersionTime() {
    const auto start = Clock::now();
    auto client = service_.Connect();
    client->SendText(VersionRequest());
    EXPECT_EQ(MessageType(client->ReadText()), "version");
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  }

  std::vector<std::string> BackupFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(service_.BaseDir())) {
      if (entry.path().extension() == ".tef") names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Serves `count` connections at once, each asking /version, lets them all go and takes the
  // baseline again. What serving that many at once leaves for the next time (the C library keeps
  // the stacks of ended threads and the heaps it made for them) is then part of the baseline:
  // only what a second round adds is growth.
  void Rehearse(int count) {
    const long before = Now().rss_kib;
    {
      std::vector<std::unique_ptr<WebSocketTestClient>> clients;
      for (int i = 0; i < count; ++i) {
        clients.push_back(service_.Connect());
        clients.back()->SendText(VersionRequest());
      }
      for (auto& client : clients) ASSERT_EQ(MessageType(client->ReadText()), "version");
    }
    ASSERT_TRUE(Eventually([&] { return HoldsNoMore(Now(), baseline_); }));
    baseline_ = Now();
    std::cout << "[soak] rehearsal with " << count << " connections at once: RSS " << before
              << " KiB -> " << baseline_.rss_kib << " KiB" << std::endl;
  }

  // The NSUs of every entry posted to the back end, once each time it was posted.
  std::multiset<std::string> PostedNsus() {
    std::multiset<std::string> nsus;
    for (const MockRequest& request : back_end_.Requests()) {
      const auto body = json::ParseObject(request.body);
      const json::Value* data = body ? body->Find("transaction_data") : nullptr;
      const json::Array* entries = data != nullptr ? data->AsArray() : nullptr;
      if (entries == nullptr) continue;
      for (const json::Value& entry : *entries) {
        const json::Object* object = entry.AsObject();
        const json::Value* nsu = object != nullptr ? object->Find("nsu_code") : nullptr;
        nsus.insert(nsu != nullptr ? nsu->Text() : "");
      }
    }
    return nsus;
  }

  // Waits for the service to let go of what the run held, prints the figures and checks them.
  void CheckAftermath(const std::string& run, const std::string& figures) {
    const bool released =
        Eventually([&] { return HoldsNoMore(Now(), baseline_); }, std::chrono::seconds(60));
    const Figures after = Now();
    const milliseconds version_after = VersionTime();
    const JournalTally tally = TallyJournal(ReadTextFile(dir_ / "journal.txt"));
    std::cout << "[soak] " << run << ": " << figures << "; threads " << baseline_.threads << " -> "
              << after.threads << ", fds " << baseline_.fds << " -> " << after.fds << ", RSS "
              << baseline_.rss_kib << " KiB -> " << after.rss_kib << " KiB ("
              << (after.rss_kib - baseline_.rss_kib) << " KiB"
              << (kSanitized ? ", not bounded under a sanitizer" : "") << "), /version "
              << version_before_.count() << " ms -> " << version_after.count()
              << " ms; journal: " << tally << std::endl;
    EXPECT_TRUE(released);
    EXPECT_LE(after.threads, baseline_.threads);
    EXPECT_LE(after.fds, baseline_.fds);
    if (!kSanitized) {
      EXPECT_LE(after.rss_kib - baseline_.rss_kib, kRssAllowanceKiB);
    }
    EXPECT_LE(version_after, std::max(milliseconds(1000), version_before_ * 5));
    EXPECT_EQ(tally.left_open, 0) << tally;
    EXPECT_EQ(tally.stray, 0) << tally;
    EXPECT_EQ(tally.approved, tally.confirmed + tally.undone) << tally;
    // Every confirmed payment reached the back end, once, under an NSU of its own.
    const std::multiset<std::string> posted = PostedNsus();
    EXPECT_EQ(posted.size(), static_cast<size_t>(tally.confirmed)) << tally;
    EXPECT_EQ(std::set<std::string>(posted.begin(), posted.end()).size(), posted.size());
    EXPECT_EQ(posted.count(""), 0u);
    EXPECT_EQ(BackupFiles(), std::vector<std::string>{});
  }

  TempDir dir_;
  bool certificates_;
  MockBackEnd back_end_;
  RunningService service_;
  Figures baseline_;
  milliseconds version_before_{0};
};

TEST_F(Soak, ConnectHandshakeMessageCloseCycles) {
  const int cycles = Sized(2000);
  const auto start = Clock::now();
  int failures = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    try {
      auto client = service_.Connect();
      switch (cycle % 4) {
        case 0:  // a question, its answer, a close frame (which the service leaves unanswered)
          client->SendText(VersionRequest());
          if (MessageType(client->ReadText()) != "version") ++failures;
          client->SendFrame(ws::kClose, std::string("\x03\xE8", 2));
          break;
        case 1: {  // a session opened and finished
          const std::string session = OpenSession(*client, SessionToken());
          client->SendText(R"({"route":"/session/finish","type":"session","session_uuid":")" +
                           session + "\"}");
          if (MessageType(client->ReadText()) != "session") ++failures;
          break;
        }
        case 2:  // an answer, then the connection dropped without a word
          client->SendText(VersionRequest());
          if (MessageType(client->ReadText()) != "version") ++failures;
          client->Abort();
          break;
        default:  // gone before the answer is written
          client->SendText(VersionRequest());
          client->Abort();
          break;
      }
    } catch (const std::exception& error) {
      ++failures;
      ADD_FAILURE() << "cycle " << cycle << ": " << error.what();
      if (failures > 10) break;
    }
  }
  EXPECT_EQ(failures, 0);
  CheckAftermath(
      "connect/handshake/message/close",
      std::to_string(cycles) + " cycles in " + std::to_string(Ms(Clock::now() - start)) + " ms");
}

TEST_F(Soak, IdleConnectionsHeldWhileSalesRun) {
  const int idle = Sized(200);
  const int sales = Sized(20);
  Rehearse(idle);
  std::vector<std::unique_ptr<WebSocketTestClient>> held;
  for (int i = 0; i < idle; ++i) {
    held.push_back(service_.Connect());
    if (i % 2 == 1) {  // half of them have spoken once
      held.back()->SendText(VersionRequest());
      ASSERT_EQ(MessageType(held.back()->ReadText()), "version");
    }
  }
  const int threads_held = Now().threads;
  EXPECT_GE(threads_held, baseline_.threads + idle);

  const auto start = Clock::now();
  for (int sale = 0; sale < sales; ++sale) {
    const std::vector<std::string> messages = Sale();
    ASSERT_EQ(messages.back().rfind(kApproved, 0), 0u) << "sale " << sale << "\n"
                                                       << Joined(messages);
  }
  const long sales_ms = Ms(Clock::now() - start);
  // Every idle connection is still served.
  for (auto& client : held) {
    client->SendText(VersionRequest());
    EXPECT_EQ(MessageType(client->ReadText()), "version");
  }
  for (size_t i = 0; i < held.size(); ++i) {
    if (i % 2 == 0) held[i]->Abort();
  }
  held.clear();
  const JournalTally tally = TallyJournal(ReadTextFile(dir_ / "journal.txt"));
  EXPECT_EQ(tally.confirmed, sales + 1) << tally;  // the warm-up's sale too
  EXPECT_EQ(back_end_.Requests().size(), static_cast<size_t>(sales + 1));
  CheckAftermath("idle connections", std::to_string(idle) + " idle connections (" +
                                         std::to_string(threads_held) + " threads held), " +
                                         std::to_string(sales) + " sales in " +
                                         std::to_string(sales_ms) + " ms");
}

TEST_F(Soak, SlowClientsTricklingBytes) {
  const int clients = Sized(100);
  // Every byte in a TLS record of its own, spread over a few seconds: well inside the time a
  // connection has to finish its upgrade.
  const milliseconds upgrade_gap(10), message_gap(20);
  Rehearse(clients);
  std::atomic<int> answered{0};
  std::vector<std::string> errors(static_cast<size_t>(clients));
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      try {
        WebSocketTestClient client(service_.Port());
        for (char byte : ws::UpgradeRequest()) {
          client.SendRaw(std::string(1, byte));
          std::this_thread::sleep_for(upgrade_gap);
        }
        if (client.ReadUntil("\r\n\r\n") != ws::ExpectedUpgradeResponse()) {
          throw std::runtime_error("unexpected upgrade answer");
        }
        for (char byte : ws::MakeFrame(ws::kText, VersionRequest())) {
          client.SendRaw(std::string(1, byte));
          std::this_thread::sleep_for(message_gap);
        }
        if (MessageType(client.ReadText()) != "version") throw std::runtime_error("no version");
        ++answered;
      } catch (const std::exception& error) {
        errors[static_cast<size_t>(i)] = error.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < clients; ++i) {
    EXPECT_EQ(errors[static_cast<size_t>(i)], "") << "client " << i;
  }
  EXPECT_EQ(answered, clients);
  CheckAftermath("slow clients", std::to_string(clients) + " slow clients, " +
                                     std::to_string(answered) + " answered, in " +
                                     std::to_string(Ms(Clock::now() - start)) + " ms");
}

TEST_F(Soak, CashiersVanishingInTheMiddleOfPrompts) {
  const int sales = Sized(50);
  const char* seed_setting = std::getenv("CORVANE_SOAK_SEED");
  const unsigned seed = seed_setting != nullptr && *seed_setting != '\0'
                            ? static_cast<unsigned>(std::strtoul(seed_setting, nullptr, 10))
                            : std::random_device{}();
  std::mt19937 random(seed);
  const auto start = Clock::now();
  int aborted = 0, closed = 0, finished = 0;
  std::map<std::string, int> left_at;  // the type of the last message the cashier saw
  for (int sale = 0; sale < sales; ++sale) {
    std::string session;
    auto client = Cashier(session);
    // The general payment menu (operation 0) asks the cashier more than a credit sale does.
    const bool menus = random() % 2 == 0;
    client->SendText(PaymentRequest(session, menus ? "0" : "3", "12,50"));
    const size_t leave_after = 1 + random() % 12;
    try {
      const std::vector<std::string> seen =
          AnswerPrompts(*client, {"result", "error"}, std::chrono::seconds(60), leave_after);
      const std::string type = MessageType(seen.back());
      ++left_at[type];
      if (type == "result" || type == "error") ++finished;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "sale " << sale << ": " << error.what();
    }
    if (random() % 2 == 0) {
      client->Abort();
      ++aborted;
    } else {  // a tab closed: "going away", then the connection ends
      client->SendFrame(ws::kClose, std::string("\x03\xE9", 2));
      ++closed;
    }
    client.reset();
    // The next cashier starts once the service has let this connection go: an operation still
    // running would make it ignore the next payment.
    ASSERT_TRUE(
        Eventually([&] { return Now().threads <= baseline_.threads; }, std::chrono::seconds(120)))
        << "sale " << sale;
  }
  const long vanishing_ms = Ms(Clock::now() - start);
  std::string places;
  for (const auto& [type, count] : left_at) {
    places += (places.empty() ? "" : ", ") + type + " " + std::to_string(count);
  }
  // The next cashier's sale goes through.
  const std::vector<std::string> last = Sale();
  EXPECT_EQ(last.back().rfind(kApproved, 0), 0u) << Joined(last);
  CheckAftermath("vanishing cashiers",
                 std::to_string(sales) + " sales left mid-prompt (seed " + std::to_string(seed) +
                     "; " + std::to_string(aborted) + " dropped, " + std::to_string(closed) +
                     " closed with a close frame, " + std::to_string(finished) +
                     " ended before; left at: " + places + ") in " + std::to_string(vanishing_ms) +
                     " ms");
}

}  // namespace
