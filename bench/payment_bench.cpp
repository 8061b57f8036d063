// A whole credit sale through the data module, the engine and the stand-in library, from the
// "/transaction" request to its result, with a browser that answers every prompt at once and a
// sales back end on loopback. The time is split into the waits the service makes on purpose and
// everything else:
// - countdown: the receipt countdown ("Destaque a Nª Via"), through the data module's sleeper;
// - poll: the interrupt poll's wait for a cancellation during the library's waits (a browser that
//   sends nothing lets each one run to its time-out, as a socket with no data would);
// - rest: the library, the engine, the result, the backup file and the callback.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>

#include "cashier.h"
#include "client_channel.h"
#include "mock_back_end.h"
#include "ntDmSitef.h"
#include "session_tokens.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The handlers run on the thread that routes the request, so one thread adds to these.
Clock::duration countdown_time{};
Clock::duration poll_time{};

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
    std::this_thread::sleep_for(timeout);
    poll_time += Clock::now() - start;
    return false;
  }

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
  MockBackEnd back_end;
  platform::ProfileFile config(base / "none.ini");
  TimedSleeper sleeper;
  DataModuleEnvironment environment;
  environment.base_dir = base.path();
  environment.config = &config;
  environment.sleeper = &sleeper;
  TDmSitef dm(environment);
  InstantBrowser browser;
  dm.RouteTargeting(SessionStartRequest(SessionToken(SessionClaims(back_end.BaseUrl() + "/"))),
                    browser);
  const std::string sale = R"({"route":"/transaction","type":"transaction","session_uuid":")" +
                           browser.session +
                           R"(","operation":"3","payer_name":"Maria","sale_id":15,)"
                           R"("transaction_value":"12,50","number_of_installments":3})";

  countdown_time = {};
  poll_time = {};
  Clock::duration total{};
  for (auto _ : state) {
    back_end.Script({201, "Created", R"({"data":4711})"});
    browser.results.clear();
    const auto start = Clock::now();
    dm.RouteTargeting(sale, browser);
    total += Clock::now() - start;
    if (browser.results.size() != 1 ||
        browser.results[0].find(R"("status":"approved")") == std::string::npos) {
      state.SkipWithError("the sale was not approved");
      return;
    }
  }
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  const double sales = static_cast<double>(state.iterations());
  const double all = ms(total);
  state.counters["sale_ms"] = all / sales;
  state.counters["countdown_ms"] = ms(countdown_time) / sales;
  state.counters["poll_wait_ms"] = ms(poll_time) / sales;
  state.counters["rest_ms"] = (all - ms(countdown_time) - ms(poll_time)) / sales;
  state.counters["fixed_wait_share_pct"] = 100.0 * (ms(countdown_time) + ms(poll_time)) / all;
}
BENCHMARK(BM_CreditSale)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
