// Session start from request text to reply: token verification, the configuration file, the
// back-end settings and the reply, on one core without a network.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_channel.h"
#include "jwt.h"
#include "ntDmSitef.h"

namespace {

// Builds one data module over a scratch folder and replays a single session-start request through
// it, so each iteration pays only for routing that same text and writing its reply to the
// discarding channel.
void BM_SessionStart(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "corvane-session-bench";
  std::filesystem::create_directories(dir);
  platform::ProfileFile config(dir / "SvcCorvaneSiTef.ini");
  DataModuleEnvironment environment;
  environment.base_dir = dir;
  environment.config = &config;
  TDmSitef dm(environment);
  json::Object claims;
  claims.Add("secctional_code", "7")
      .Add("ip_address", "127.0.0.1")
      .Add("store_code", "00000000")
      .Add("additional_parameters", "[10];")
      .Add("operator", "Caixa 1")
      .Add("sale_id", 15)
      .Add("company_id", 42)
      .Add("callback_url", "https://vendas.example/");
  json::Object request;
  request.Add("route", "/session/start")
      .Add("type", "session")
      .Add("token", GenerateJWT(kSharedSecretKey, claims));
  // The token is signed and the request serialized once, before the timed loop, so signing never
  // enters the measured cost.
  const std::string text = request.ToString();
  DiscardingChannel channel;
  for (auto _ : state) {
    dm.RouteTargeting(text, channel);
    benchmark::DoNotOptimize(channel.last);
  }
  // Only the last reply is checked; without "created" in it the run is marked failed with the
  // reply itself as the message, and the folder is still removed below.
  if (channel.last.find("\"created\"") == std::string::npos)
    state.SkipWithError(channel.last.c_str());
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SessionStart);

}  // namespace
