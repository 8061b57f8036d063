// Round trip of a small text message through a live TLS 1.2 WebSocket connection to an
// in-process listener whose handler echoes it: client send -> decode -> echo -> encode -> client
// receive. Prints the median and the 99th percentile over 5000 round trips.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "TServerThread.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "websocket_test_client.h"

namespace {

// Echoes every message back on the channel it came from; the other two events have nothing to do.
class EchoEvents : public ConnectionEvents {
 public:
  void MessageReceived(ClientChannel& channel, const std::string& message) override {
    channel.SendClientMessage(message);
  }
  void AfterMessage() override {}
  void ConnectionClosed() override {}
};

void BM_TlsWebSocketRoundTrip(benchmark::State& state) {
  TempDir dir;
  WriteTestCertificates(dir / "Certificado");
  EchoEvents events;
  ServerSettings settings;
  settings.base_dir = dir.path();
  // Port 0 lets the system choose a free port, read back through server.Port() once the listener
  // is up.
  settings.port = 0;
  settings.loopback_only = true;
  TServerThread server(settings, events, [](const std::string&) {});
  server.Start();
  // Without a listener no client can connect, so the benchmark is skipped rather than left
  // waiting.
  if (!server.WaitUntilListening()) {
    state.SkipWithError("the listener did not start");
    return;
  }
  WebSocketTestClient client(server.Port());
  // The upgrade handshake is done once before the loop, so only message round trips are timed.
  client.Upgrade();

  const std::string message = R"({"route":"/version","type":"service"})";
  std::vector<double> micros;
  // max_iterations is the 5000 fixed by Iterations below, so pushing in the loop never
  // reallocates.
  micros.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    // Each round trip is timed on its own so that percentiles can be taken; the framework's own
    // timing gives only totals.
    const auto start = std::chrono::steady_clock::now();
    client.SendText(message);
    const std::string echo = client.ReadText();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(echo.data());
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  // With 5000 samples this is index 2500, the upper of the two middle values.
  const double median = micros[micros.size() / 2];
  // Nearest-rank 99th percentile: ceil(n * 99 / 100) - 1; for 5000 samples (495000 + 99) / 100 - 1
  // = 4949, and a single sample gives index 0.
  const double p99 = micros[(micros.size() * 99 + 99) / 100 - 1];
  state.counters["median_us"] = median;
  state.counters["p99_us"] = p99;
  std::printf(
      "TLS WebSocket round trip of %zu bytes over %zu round trips: median %.1f us, p99 %.1f us\n",
      message.size(), micros.size(), median, p99);
}

// Real time, because most of each round trip is spent waiting on the socket and the server thread,
// not on this thread's CPU.
BENCHMARK(BM_TlsWebSocketRoundTrip)->Iterations(5000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
