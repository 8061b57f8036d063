// The WebSocket side of one client connection: its state, its read-ahead and its I/O lock. It is
// the ClientChannel the data module reads and replies through while it handles a message.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "client_channel.h"
#include "websocket_frame.h"

enum class TClientState { csHandshake, csConnected };

// Per-connection state, alive as long as the connection.
struct TClientData {
  TClientState State = TClientState::csHandshake;
};

class WebSocketConnection final : public ClientChannel {
 public:
  // `stream` must outlive the connection. `log` receives the lines the frame reader writes.
  WebSocketConnection(ByteStream& stream, LogFunction log, FrameReaderLimits limits = {},
                      bool peer_on_this_machine = false);

  // Answers the browser's upgrade request and moves the state to csConnected. Throws as
  // ::WebSocketHandshake does (a refused Origin logged first); the state is then unchanged.
  void WebSocketHandshake(const std::vector<std::string>& allowed_origins = {});

  // ClientChannel. Each takes IOHandlerLock for the whole operation: a read holds it while it
  // waits for the message, so a send from another thread waits until that message has arrived.
  void SendClientMessage(const std::string& pMsg) override;
  std::string DecodeWebSocketFrame() override;
  // Bytes already read ahead or decrypted count as waiting; otherwise waits up to `timeout` for
  // the socket and keeps what arrives as read-ahead.
  bool ClientDataPending(std::chrono::milliseconds timeout) override;
  bool PeerOnThisMachine() const override { return fPeerOnThisMachine; }

  // Used only by the connection's worker thread.
  TClientData& ClientData() { return fClientData; }

 private:
  std::mutex IOHandlerLock;
  BufferedByteStream fStream;  // guarded by IOHandlerLock
  const LogFunction fLog;
  const FrameReaderLimits fLimits;
  const bool fPeerOnThisMachine;
  TClientData fClientData;
};
