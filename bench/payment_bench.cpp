// A whole credit sale through the data module, the engine and the stand-in library, from the
// "/transaction" request to its result, with a browser that answers every prompt at once and a
// sales back end on loopback. The time is split into the waits the service makes on purpose and
// everything else:
// - countdown: the receipt countdown ("Destaque a Nª Via"), through the data module's sleeper;
// - poll: the interrupt poll's wait for a cancellation during the library's waits (a browser that
//   sends nothing lets each one run to its time-out, as a socket with no data would);
// - browser: the test browser's own reading of each message and its answer;
// - rest: the library, the engine, the result, the backup files and the callback; of which the
//   callback's exchange with the back end, every fsync the process made (counted: the minimum a
//   sale needs is 7, see below) and the library's own time (from the stand-in) are shown on their
//   own; "service" is the rest without the library's time;
// - after_wake: the service's own time from the end of one interrupt-poll wait to the start of the
//   next (the library's time left out), the median of every wake-up of every sale. A sale has about
//   twenty, and each runs on the cache the 100 ms wait left cold.
// Each figure is the median of the sales (the disk's syncs make single sales uneven). The back end
// speaks plain HTTP (https:0) or HTTPS (https:1), where each callback after the first may resume
// the TLS session of the one before. With keep_alive:1 it keeps its connections open, as web
// servers do for a while, and each callback after the first goes over the connection of the one
// before; with keep_alive:0 it closes each one, as it has done by the next sale when sales are
// minutes apart.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>

#include "cashier.h"
#include "client_channel.h"
#include "mock_back_end.h"
#include "ntDmSitef.h"
#include "session_tokens.h"
#include "temp_dir.h"
#include "test_certificates.h"

namespace {

using Clock = std::chrono::steady_clock;

// The handlers run on the thread that routes the request, so one thread adds to these.
Clock::duration countdown_time{};
Clock::duration poll_time{};
Clock::duration callback_time{};
Clock::duration browser_time{};  // the browser's own reading of each message and its answer
// Every fsync of the process, whichever thread makes it.
std::atomic<long> fsync_calls{0};
std::atomic<Clock::rep> fsync_time{0};

}  // namespace

// The stand-in library adds the time of each of its calls here, when it finds it.
extern "C" {
std::atomic<long long> clisitef_sim_own_time_ns{0};
}

// This program's own fsync comes before the C library's for every caller in it: each one is counted
// and timed on its way to the system.
extern "C" int fsync(int fd) {
  const auto start = Clock::now();
  const int result = static_cast<int>(syscall(SYS_fsync, fd));
  fsync_time += (Clock::now() - start).count();
  ++fsync_calls;
  return result;
}

namespace {

class TimedSleeper final : public platform::Sleeper {
 public:
  void Sleep(std::chrono::milliseconds duration) const override {
    const auto start = Clock::now();
    platform::ThreadSleeper::Instance().Sleep(duration);
    countdown_time += Clock::now() - start;
  }
};

// A cashier who answers every prompt the moment it arrives, as the test client does.
class InstantBrowser final : public ClientChannel {
 public:
  void SendClientMessage(const std::string& pMsg) override {
    const auto start = Clock::now();
    Read(pMsg);
    browser_time += Clock::now() - start;
  }
  void Read(const std::string& pMsg) {
    const auto message = json::ParseObject(pMsg);
    if (!message) return;
    const std::string type = message->Find("type")->Text();
    if (type == "session") session = message->Find("session_uuid")->Text();
    if (type == "result") results.push_back(pMsg);
    if (std::string answer = CashierAnswer(*message, ""); !answer.empty()) {
      answers.push_back(std::move(answer));
    }
  }
  std::string DecodeWebSocketFrame() override {
    if (answers.empty()) throw std::runtime_error("Connection closed gracefully.");
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool ClientDataPending(std::chrono::milliseconds timeout) override {
    if (!answers.empty()) return true;
    const auto start = Clock::now();
    if (woke != Clock::time_point{}) {
      const auto library = std::chrono::nanoseconds(clisitef_sim_own_time_ns - library_at_wake);
      after_wake_us.push_back(
          std::chrono::duration<double, std::micro>(start - woke - library).count());
    }
    std::this_thread::sleep_for(timeout);
    woke = Clock::now();
    poll_time += woke - start;
    library_at_wake = clisitef_sim_own_time_ns;
    return false;
  }

  Clock::time_point woke{};  // the end of the last wait of this sale
  long long library_at_wake = 0;
  std::vector<double> after_wake_us;
  std::deque<std::string> answers;
  std::vector<std::string> results;
  std::string session;
};

void BM_CreditSale(benchmark::State& state) {
  TempDir base;
  std::filesystem::create_directories(base / "dll");
  std::filesystem::copy_file(
      std::filesystem::path(CORVANE_BINARY_DIR) / "dll" / TDmSitef::kCliSiTefLibraryName,
      base / "dll" / TDmSitef::kCliSiTefLibraryName);
  std::unique_ptr<MockBackEnd> back_end;
  if (state.range(0) == 1) {
    WriteTestCertificates(base.path());
    setenv("CORVANE_CA_BUNDLE", (base / "ca_cert.pem").c_str(), 1);
    back_end = std::make_unique<MockBackEnd>(base / "server_cert.pem", base / "server_key.pem");
  } else {
    back_end = std::make_unique<MockBackEnd>();
  }
  if (state.range(1) == 1) back_end->KeepConnectionsOpen();
  platform::ProfileFile config(base / "none.ini");
  TimedSleeper sleeper;
  DataModuleEnvironment environment;
  environment.base_dir = base.path();
  environment.config = &config;
  environment.sleeper = &sleeper;
  environment.http = [](const std::string& method, const std::string& url,
                        const TArrayParamRequest& params, const std::string& body) {
    const auto start = Clock::now();
    auto response = ExecuteRequest(method, url, params, body);
    callback_time += Clock::now() - start;
    return response;
  };
  TDmSitef dm(environment);
  InstantBrowser browser;
  dm.RouteTargeting(SessionStartRequest(SessionToken(SessionClaims(back_end->BaseUrl() + "/"))),
                    browser);
  const std::string sale = R"({"route":"/transaction","type":"transaction","session_uuid":")" +
                           browser.session +
                           R"(","operation":"3","payer_name":"Maria","sale_id":15,)"
                           R"("transaction_value":"12,50","number_of_installments":3})";

  // One sale's figures, in milliseconds.
  struct Sale {
    double all, countdown, poll, browser, callback, fsync, library;
    long fsyncs;
    double Rest() const { return all - countdown - poll - browser; }
  };
  std::vector<Sale> sales;
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  for (auto _ : state) {
    back_end->Script({201, "Created", R"({"data":4711})"});
    browser.results.clear();
    browser.woke = {};
    countdown_time = poll_time = callback_time = browser_time = {};
    fsync_calls = 0;
    fsync_time = 0;
    clisitef_sim_own_time_ns = 0;
    const auto start = Clock::now();
    dm.RouteTargeting(sale, browser);
    const auto all = Clock::now() - start;
    if (browser.results.size() != 1 ||
        browser.results[0].find(R"("status":"approved")") == std::string::npos) {
      state.SkipWithError("the sale was not approved");
      return;
    }
    sales.push_back({ms(all), ms(countdown_time), ms(poll_time), ms(browser_time),
                     ms(callback_time), ms(Clock::duration(fsync_time.load())),
                     ms(std::chrono::nanoseconds(clisitef_sim_own_time_ns.load())),
                     fsync_calls.load()});
  }
  const auto middle = [](std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  };
  const auto median = [&](auto figure) {
    std::vector<double> values;
    for (const Sale& one : sales) values.push_back(static_cast<double>(figure(one)));
    return middle(std::move(values));
  };
  state.counters["sale_ms"] = median([](const Sale& one) { return one.all; });
  state.counters["countdown_ms"] = median([](const Sale& one) { return one.countdown; });
  state.counters["poll_wait_ms"] = median([](const Sale& one) { return one.poll; });
  state.counters["browser_ms"] = median([](const Sale& one) { return one.browser; });
  state.counters["rest_ms"] = median([](const Sale& one) { return one.Rest(); });
  state.counters["callback_ms"] = median([](const Sale& one) { return one.callback; });
  state.counters["fsync_ms"] = median([](const Sale& one) { return one.fsync; });
  // Durability needs 7 per sale: the started function's record (file and folder) before the
  // library runs, the backup (file and folder) before the receipts, its confirmation mark (file
  // and folder) before the callback, and its removal (folder).
  state.counters["fsyncs"] = median([](const Sale& one) { return one.fsyncs; });
  state.counters["library_ms"] = median([](const Sale& one) { return one.library; });
  // What the service itself adds to the library's time and to the waits.
  state.counters["service_ms"] = median([](const Sale& one) { return one.Rest() - one.library; });
  state.counters["after_wake_us"] = middle(browser.after_wake_us);
  state.counters["service_without_syncs_ms"] =
      median([](const Sale& one) { return one.Rest() - one.library - one.callback - one.fsync; });
}
BENCHMARK(BM_CreditSale)
    ->ArgNames({"https", "keep_alive"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
