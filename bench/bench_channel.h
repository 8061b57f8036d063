// A connection for benchmarks that keeps the last message the data module sent.
#pragma once

#include <string>

#include "client_channel.h"

class DiscardingChannel : public ClientChannel {
 public:
  void SendClientMessage(const std::string& pMsg) override { last = pMsg; }
  std::string DecodeWebSocketFrame() override { return ""; }
  bool ClientDataPending(std::chrono::milliseconds) override { return false; }
  std::string last;
};
