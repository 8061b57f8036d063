// What the disruption tests share: one real service on the stand-in library (its journal kept), a
// mock sales back end, cashiers on new connections, and what the back end and the disk show after.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cashier.h"
#include "mock_back_end.h"
#include "running_service.h"
#include "service_process.h"
#include "session_tokens.h"
#include "test_processes.h"

namespace disruption {

inline std::string Joined(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& message : messages) text += message + "\n";
  return text;
}

inline std::string ReprintRequest(const std::string& session, const std::string& function) {
  return R"({"route":"/transaction","type":"reprint","session_uuid":")" + session +
         R"(","operation":")" + function + "\"}";
}

inline std::string CancellationRequest(const std::string& session, int sale_id = 15) {
  return R"({"route":"/transaction","type":"cancellation","session_uuid":")" + session +
         R"(","operation":"200","cancellation_nsu":"000001","transaction_date":"2026-12-01 10:00:00",)"
         R"("transaction_value":"12,50","sale_id":)" +
         std::to_string(sale_id) + "}";
}

// How many messages of a dialogue a table tries: CORVANE_DISRUPTION_STEPS (a quick local run), or
// every one.
inline size_t MostSteps() {
  const char* setting = std::getenv("CORVANE_DISRUPTION_STEPS");
  return setting != nullptr && *setting != '\0' ? std::strtoul(setting, nullptr, 10) : SIZE_MAX;
}

// The entries of `transaction_data` of every result posted to the back end, in order.
inline std::vector<json::Object> PostedEntries(MockBackEnd& back_end) {
  std::vector<json::Object> posted;
  for (const MockRequest& request : back_end.Requests()) {
    const auto body = json::ParseObject(request.body);
    const json::Value* data = body ? body->Find("transaction_data") : nullptr;
    const json::Array* entries = data != nullptr ? data->AsArray() : nullptr;
    if (entries == nullptr) continue;
    for (const json::Value& entry : *entries) {
      if (const json::Object* object = entry.AsObject()) posted.push_back(*object);
    }
  }
  return posted;
}

// The text of `entry`'s member `name`, "" when it has none.
inline std::string Member(const json::Object& entry, const std::string& name) {
  const json::Value* value = entry.Find(name);
  return value != nullptr ? value->Text() : "";
}

// Reads `client`'s messages up to the result (or an error), sending for each the text `reply`
// gives (nothing when it gives ""): a cashier following a script. Every message received.
inline std::vector<std::string> ReadToResult(
    WebSocketTestClient& client,
    const std::function<std::string(const json::Object& message, const std::string& type)>& reply) {
  std::vector<std::string> messages;
  for (;;) {
    messages.push_back(client.ReadText(std::chrono::seconds(60)));
    const auto message = json::ParseObject(messages.back());
    if (!message) throw std::runtime_error("not a JSON object: " + messages.back());
    const std::string type = MessageType(messages.back());
    if (type == "result" || type == "error") return messages;
    if (const std::string text = reply(*message, type); !text.empty()) client.SendText(text);
  }
}

class ServiceFixture {
 protected:
  // `scenario`: the stand-in's scenario (JSON text); empty: its built-in one.
  void StartService(const std::string& scenario = "") {
    environment_ = {"CLISITEF_SIM_JOURNAL=" + Journal().string()};
    if (!scenario.empty()) {
      WriteTextFile(dir_ / "scenario.json", scenario);
      environment_.push_back("CLISITEF_SIM_SCENARIO=" + (dir_ / "scenario.json").string());
    }
    service_ = std::make_unique<RunningService>(RunningServiceOptions{.environment = environment_});
  }

  std::filesystem::path Journal() const { return dir_ / "journal.txt"; }
  std::string JournalText() const {
    return std::filesystem::exists(Journal()) ? ReadTextFile(Journal()) : "";
  }
  JournalTally Tally() const { return TallyJournal(JournalText()); }

  // A new connection with a session of sale `sale_id` whose callbacks go to the back end.
  std::unique_ptr<WebSocketTestClient> Cashier(std::string& session, int sale_id = 15) {
    auto client = service_->Connect();
    json::Object claims = SessionClaims(back_end_.BaseUrl() + "/api");
    claims.Remove("sale_id");
    claims.Add("sale_id", sale_id);
    session = OpenSession(*client, SessionToken(claims));
    return client;
  }

  // A credit sale on a new connection, answered to its end: its last message.
  std::string Sale() {
    std::string session;
    auto client = Cashier(session);
    client->SendText(PaymentRequest(session, "3", "12,50"));
    const std::vector<std::string> messages =
        AnswerPrompts(*client, {"result", "error"}, std::chrono::seconds(60));
    AwaitOperationEnd(*client);
    return messages.back();
  }

  // Waits until the engine serves a request again: a pinpad query is refused silently while an
  // operation runs, and waits for the engine while a closed connection's undo runs.
  bool EngineFree() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      std::string session;
      auto client = Cashier(session);
      client->SendText(R"({"route":"/pinpad/status","type":"status","session_uuid":")" + session +
                       "\"}");
      for (const std::string& reply : RepliesBeforeMarker(*client)) {
        if (MessageType(reply) == "status") return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The backup files of unconfirmed transactions the service has on disk.
  std::vector<std::filesystem::path> BackupFiles() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(service_->BaseDir())) {
      if (entry.path().extension() == ".tef") files.push_back(entry.path());
    }
    return files;
  }

  TempDir dir_;
  MockBackEnd back_end_;
  std::vector<std::string> environment_;
  std::unique_ptr<RunningService> service_;
};

}  // namespace disruption
