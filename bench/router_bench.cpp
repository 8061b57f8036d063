// Routing one browser message from its text to the reply text, without a network.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_channel.h"
#include "files.h"
#include "ntDmSitef.h"

namespace {

void RouteMessage(benchmark::State& state, const std::string& message) {
  const auto dir = std::filesystem::temp_directory_path() / "corvane-router-bench";
  std::filesystem::create_directories(dir);
  platform::ProfileFile config(dir / "none.ini");
  DataModuleEnvironment environment;
  environment.base_dir = dir;
  environment.executable_path = platform::ExecutablePath();
  environment.config = &config;
  TDmSitef dm(environment);
  DiscardingChannel channel;
  for (auto _ : state) {
    dm.RouteTargeting(message, channel);
    benchmark::DoNotOptimize(channel.last);
  }
  if (channel.last.empty()) state.SkipWithError("no reply");
  std::filesystem::remove_all(dir);
}

void BM_RouteVersionOfTheService(benchmark::State& state) {
  RouteMessage(state, R"({"route":"/version","type":"version","category":"service_exe"})");
}
BENCHMARK(BM_RouteVersionOfTheService);

// The same route answered without touching a file: the cost of parsing, routing and writing.
void BM_RouteInvalidCategory(benchmark::State& state) {
  RouteMessage(state, R"({"route":"/version","type":"version","category":"other"})");
}
BENCHMARK(BM_RouteInvalidCategory);

void BM_RouteUnknownSession(benchmark::State& state) {
  RouteMessage(
      state,
      R"({"route":"/initialize","type":"initialize","session_uuid":"0C5E1F6A-8B7D-4E21-9F3A-6D2B1C4E5F70"})");
}
BENCHMARK(BM_RouteUnknownSession);

}  // namespace
