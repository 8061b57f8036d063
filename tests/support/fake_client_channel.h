// A connection for data-module tests: records every message sent and serves queued client
// messages to reads. A read with nothing queued fails as a vanished peer does.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "client_channel.h"

class FakeClientChannel : public ClientChannel {
 public:
  void SendClientMessage(const std::string& pMsg) override {
    if (fail_sends) throw std::runtime_error("Connection closed gracefully.");
    sent.push_back(pMsg);
  }
  std::string DecodeWebSocketFrame() override {
    if (incoming.empty()) throw std::runtime_error("Connection closed gracefully.");
    std::string message = incoming.front();
    incoming.pop_front();
    return message;
  }
  bool ClientDataPending(std::chrono::milliseconds) override { return !incoming.empty(); }

  // Everything sent since the last call.
  std::vector<std::string> TakeSent() {
    std::vector<std::string> taken;
    taken.swap(sent);
    return taken;
  }

  std::vector<std::string> sent;
  std::deque<std::string> incoming;
  bool fail_sends = false;
};
