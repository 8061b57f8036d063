/*
 * Runs the service under test as a child process in a temporary folder, writing certificates, an
 * optional library and the configuration first, and stops it when the object is destroyed.
 * StartListeningService launches the process on a port and watches the service's log for the lines
 * it writes once it has started or failed to listen, retrying on a new port. The helpers talk to a
 * running service over WebSocket. RepliesBeforeMarker sends two version requests and reads until
 * their replies arrive back to back, which tells Exchange where the replies to its own request
 * end.
 */
#include "running_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string_view>

#include "session_tokens.h"
#include "test_certificates.h"

namespace {

// Written once the listener has started or failed to.
constexpr std::string_view kStartedLine = "O serviço foi inciado.";
constexpr std::string_view kListenerFailedLine = "Falha ao ativar o servidor socket";

size_t Occurrences(const std::string& text, std::string_view line) {
  size_t count = 0;
  // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

// The UTF-8 bytes are copied as plain chars, so non-ASCII folder names reach the command line
// unchanged.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

// base_folder's bytes are read as UTF-8 to name a subfolder of the temporary folder; when it is
// empty, the temporary folder itself is used.
RunningService::RunningService(RunningServiceOptions options)
    : base_(options.base_folder.empty()
                ? dir_.path()
                : dir_ / std::filesystem::path(std::u8string(options.base_folder.begin(),
                                                             options.base_folder.end()))),
      environment_(std::move(options.environment)) {
  // Everything is written before Start, so the service finds it at launch.
  WriteTestCertificates(base_ / "Certificado");
  if (options.with_library) {
    std::filesystem::create_directories(base_ / "dll");
    std::filesystem::copy_file(StandInLibrary(), base_ / "dll" / "CliSiTef32I.dll");
  }
  if (!options.configuration.empty()) {
    // With an empty configuration, no ini file is written at all.
    WriteTextFile(base_ / "SvcCorvaneSiTef.ini", options.configuration);
  }
  Start();
}

void RunningService::Start() {
  // The current port_ is passed so that a restart first tries the port the service had; the output
  // file is the same one each time, and Stop prints it.
  ListeningService started = StartListeningService({"--base-dir", Utf8(base_)}, base_, environment_,
                                                   dir_ / "output.txt", port_);
  process_ = std::move(started.process);
  port_ = started.port;
}

void RunningService::Restart(std::vector<std::string> environment) {
  // Restarts use the same base folder, so files the service wrote stay in place.
  Stop();
  environment_ = std::move(environment);
  Start();
}

void RunningService::Stop() {
  if (process_->Ended()) return;  // a test has made it crash, and has seen how it ended
  process_->RequestStop();
  // A non-fatal check: the test goes on, and the service's output is shown when the exit code is
  // not 0.
  EXPECT_EQ(process_->WaitForExit(), 0) << ReadTextFile(dir_ / "output.txt");
}

RunningService::~RunningService() { Stop(); }

std::unique_ptr<WebSocketTestClient> RunningService::Connect() const {
  auto client = std::make_unique<WebSocketTestClient>(port_);
  client->Upgrade();
  return client;
}

std::string RunningService::ServiceLog() const { return ReadServiceLog(base_); }

std::vector<std::string> RunningService::Exchange(const std::string& request) const {
  auto client = Connect();
  client->SendText(request);
  return RepliesBeforeMarker(*client);
}

std::vector<std::string> RepliesBeforeMarker(WebSocketTestClient& client,
                                             std::chrono::milliseconds timeout) {
  // The two version requests act as a marker after the test's own messages. The loop collects
  // every reply until the last two read are the service_exe and then the clisitef_dll version
  // replies, and drops those two.
  client.SendText(R"({"route":"/version","type":"version","category":"service_exe"})");
  client.SendText(R"({"route":"/version","type":"version","category":"clisitef_dll"})");
  const auto is_version_of = [](const std::string& text, const std::string& category) {
    const auto reply = json::ParseObject(text);
    const json::Value* type = reply ? reply->Find("type") : nullptr;
    const json::Value* of = reply ? reply->Find("category") : nullptr;
    return type != nullptr && of != nullptr && type->Text() == "version" && of->Text() == category;
  };
  std::vector<std::string> replies;
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    // The wait shrinks toward the shared deadline but never below 1 ms. The loop has no other
    // exit: it ends at the marker or when ReadText throws.
    replies.push_back(client.ReadText(std::max(left, std::chrono::milliseconds(1))));
    const size_t count = replies.size();
    if (count >= 2 && is_version_of(replies[count - 2], "service_exe") &&
        is_version_of(replies[count - 1], "clisitef_dll")) {
      replies.resize(count - 2);
      return replies;
    }
  }
}

std::string OpenSession(WebSocketTestClient& client, const std::string& token) {
  client.SendText(SessionStartRequest(token));
  const std::string reply = client.ReadText();
  const auto object = json::ParseObject(reply);
  const json::Value* session = object ? object->Find("session_uuid") : nullptr;
  // The first reply must carry session_uuid; otherwise the error carries the whole reply.
  if (session == nullptr) throw std::runtime_error("no session: " + reply);
  return session->Text();
}

std::vector<std::string> ReadReplies(WebSocketTestClient& client, std::chrono::milliseconds quiet) {
  std::vector<std::string> replies;
  for (;;) {
    try {
      replies.push_back(client.ReadText(quiet));
    } catch (const std::runtime_error&) {
      // A read that throws, as one with nothing within `quiet` does, ends the list, and the
      // replies gathered so far are returned instead of an error.
      return replies;
    }
  }
}

ListeningService StartListeningService(const std::vector<std::string>& arguments,
                                       const std::filesystem::path& base_dir,
                                       const std::vector<std::string>& environment,
                                       const std::filesystem::path& output, int port) {
  // A port found free can be taken by a test running beside this one before the service binds it,
  // and a connection would then reach that test's server: the service's own log says whether it
  // listens, and it starts again on another port when it could not. A service whose log cannot be
  // written (a test's fault) is taken as listening once something answers on its port and it has
  // had the time to say otherwise.
  const auto said = [&] { return output.empty() ? std::string() : ReadTextFile(output); };
  ListeningService service{nullptr, port == 0 ? FreeTcpPort() : port};
  for (int attempt = 1;; ++attempt) {
    // The log is captured before each launch, so lines from earlier runs or attempts in the same
    // base folder are not counted.
    const std::string log_before = ReadServiceLog(base_dir);
    const auto count_after_start = [&](std::string_view line) {
      const std::string log = ReadServiceLog(base_dir);
      return Occurrences(log, line) - Occurrences(log_before, line);
    };
    std::vector<std::string> with_port = arguments;
    with_port.insert(with_port.end(), {"--port", std::to_string(service.port)});
    service.process = std::make_unique<ServiceProcess>(with_port, environment, output);
    const auto started = std::chrono::steady_clock::now();
    if (!Eventually([&] {
          return count_after_start(kStartedLine) > 0 ||
                 (std::chrono::steady_clock::now() - started > std::chrono::seconds(5) &&
                  CanConnect(service.port));
        })) {
      throw std::runtime_error("the service does not start: " + said());
    }
    // A failed listen leads to a stop and a launch on a new free port, for up to 5 attempts. After
    // the fifth, the last process is kept and the final check decides.
    if (count_after_start(kListenerFailedLine) == 0 || attempt == 5) break;
    service.process->RequestStop();
    service.process->WaitForExit();
    service.port = FreeTcpPort();
  }
  // Even after the started line, the port must accept a connection before the service is returned.
  if (!Eventually([&] { return CanConnect(service.port); })) {
    throw std::runtime_error("the service does not listen: " + said());
  }
  return service;
}
