// The operator bridge through the running service and the stand-in library, on loopback:
// - prompt latency: from the browser's answer to the next menu frame, which takes one library
//   step, the engine's command loop, the menu event and the frame write (1000 prompts);
// - cancellation delay: from a cancellation sent during a card wait to the first message after the
//   library was interrupted; bounded by the 100 ms wait of the interrupt poll.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "running_service.h"
#include "session_tokens.h"

namespace {

constexpr int kPrompts = 1000;

constexpr char kScenario[] = R"({
  "functions": {
    "902": {"steps": [MENUS]},
    "903": {"steps": [{"command": 23, "polls": 100000}]}
  }
})";

struct Figures {
  double median;
  double p99;
  double max;
};

Figures Summarize(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[(micros.size() * 99 + 99) / 100 - 1], micros.back()};
}

// A running service with the scenario, and a connection with an open session.
struct Bench {
  Bench()
      : scenario(Write(scratch)),
        service({.environment = {"CLISITEF_SIM_SCENARIO=" + scenario}}),
        client(service.Connect()) {
    session = OpenSession(*client, SessionToken());
  }
  // Function 902 shows kPrompts menus, each of its own, then ends.
  static std::string Write(const TempDir& dir) {
    std::string menus;
    for (int i = 0; i <= kPrompts; ++i) {
      menus += std::string(i ? "," : "") + R"({"command": 21, "text": "1:Passo )" +
               std::to_string(i) + R"(;2:Fim;", "answers": {"2": 11}})";
    }
    std::string scenario = kScenario;
    scenario.replace(scenario.find("MENUS"), 5, menus);
    WriteTextFile(dir / "scenario.json", scenario);
    return (dir / "scenario.json").string();
  }
  void Start(const char* function) {
    client->SendText(R"({"route":"/transaction","type":"transaction","session_uuid":")" + session +
                     R"(","operation":")" + function +
                     R"(","payer_name":"x","transaction_value":"1,00"})");
  }
  std::string Next() { return client->ReadText(std::chrono::seconds(60)); }
  // The next message of `type`; operator messages that wait for an acknowledgement get it.
  std::string NextOf(const std::string& type) {
    for (;;) {
      const std::string text = Next();
      if (text.find("\"type\":\"" + type + "\"") != std::string::npos) return text;
      if (text.find("\"type\":\"confirmation\"") != std::string::npos) {
        client->SendText(R"({"route":"/transaction","type":"confirmation"})");
      }
    }
  }

  TempDir scratch;
  std::string scenario;
  RunningService service;
  std::unique_ptr<WebSocketTestClient> client;
  std::string session;
};

void BM_PromptLatency(benchmark::State& state) {
  Bench bench;
  bench.Start("902");
  bench.NextOf("menu");
  std::vector<double> micros;
  int step = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bench.client->SendText(R"({"route":"/transaction","type":"menu","response":"1:Passo )" +
                           std::to_string(step++) + "\"}");
    bench.NextOf("menu");
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  bench.client->SendText(R"({"route":"/transaction","type":"menu","response":"2:Fim"})");
  benchmark::DoNotOptimize(step);
  bench.NextOf("result");
  const Figures figures = Summarize(micros);
  state.counters["median_us"] = figures.median;
  state.counters["p99_us"] = figures.p99;
  std::printf("answer -> next prompt over %zu prompts: median %.1f us, p99 %.1f us\n",
              micros.size(), figures.median, figures.p99);
}
BENCHMARK(BM_PromptLatency)->Iterations(kPrompts)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CancellationDelay(benchmark::State& state) {
  Bench bench;
  std::vector<double> micros;
  for (auto _ : state) {
    bench.Start("903");
    bench.NextOf("can_cancel");
    const auto start = std::chrono::steady_clock::now();
    bench.client->SendText(R"({"route":"/transaction/cancel","type":"cancellation"})");
    // The interrupted library ends the function with a code the engine shows as a message.
    bench.NextOf("confirmation");
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    bench.client->SendText(R"({"route":"/transaction","type":"confirmation"})");
    bench.NextOf("result");
  }
  const Figures figures = Summarize(micros);
  state.counters["median_us"] = figures.median;
  state.counters["max_us"] = figures.max;
  std::printf(
      "cancellation -> library interrupted over %zu card waits: median %.1f us, max %.1f us\n",
      micros.size(), figures.median, figures.max);
}
BENCHMARK(BM_CancellationDelay)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
