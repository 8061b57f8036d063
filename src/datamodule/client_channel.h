// How the data module talks to the browser: the connection whose message is being handled, and
// the events of that connection's life. The endpoint (service/) implements ClientChannel and calls
// ConnectionEvents; the data module never sees sockets, TLS or frames.
#pragma once

#include <chrono>
#include <string>

// One client connection, as its worker thread sees it. Used only on that worker's thread.
class ClientChannel {
 public:
  virtual ~ClientChannel() = default;
  // Sends `pMsg` as one text message. Throws std::runtime_error when the connection fails.
  virtual void SendClientMessage(const std::string& pMsg) = 0;
  // Reads the next complete client message, waiting as long as needed. Empty for a close frame,
  // an empty payload or text that cannot be decoded. Throws std::runtime_error when the
  // connection fails or the peer has gone.
  virtual std::string DecodeWebSocketFrame() = 0;
  // True when bytes of a client message are waiting or arrive within `timeout`; never reads a
  // message. Lets a poll read only when it will not block.
  virtual bool ClientDataPending(std::chrono::milliseconds timeout) = 0;
  // True when the peer is on this machine (a loopback address).
  virtual bool PeerOnThisMachine() const { return false; }
};

// What the endpoint reports to the data module, on the connection's worker thread.
class ConnectionEvents {
 public:
  virtual ~ConnectionEvents() = default;
  // A non-empty message arrived; runs its handler to the end. Exceptions that escape end the
  // connection.
  virtual void MessageReceived(ClientChannel& channel, const std::string& message) = 0;
  // After each read attempt of a connected client, whether a message came or not.
  virtual void AfterMessage() = 0;
  // The connection closed, for whatever reason (client left, network failure, listener stopped).
  virtual void ConnectionClosed() = 0;
};
