/*
 * Puts a buffered stream over a ByteStream and runs each handshake, frame read, send and pending
 * check under IOHandlerLock, leaving the protocol work to the free functions of the handshake and
 * frame code. A refused Origin is logged and rethrown; only a handshake that returns marks the
 * client connected.
 */
#include "websocket_connection.h"

#include "websocket_handshake.h"

WebSocketConnection::WebSocketConnection(ByteStream& stream, LogFunction log,
                                         FrameReaderLimits limits, bool peer_on_this_machine)
    : fStream(stream),
      fLog(std::move(log)),
      fLimits(limits),
      fPeerOnThisMachine(peer_on_this_machine) {}

void WebSocketConnection::WebSocketHandshake(const std::vector<std::string>& allowed_origins) {
  try {
    std::lock_guard lock(IOHandlerLock);
    ::WebSocketHandshake(fStream, allowed_origins);
  } catch (const OriginRefused& refused) {
    const std::string origin = refused.what();
    // An empty what() means the request carried no Origin, logged as "ausente".
    fLog("Conexão recusada: origem " + (origin.empty() ? "ausente" : "\"" + origin + "\"") +
         " fora de [server] allowed_origins.");
    throw;
  }
  fClientData.State = TClientState::csConnected;
}

void WebSocketConnection::SendClientMessage(const std::string& pMsg) {
  std::lock_guard lock(IOHandlerLock);
  ::SendClientMessage(fStream, pMsg);
}

std::string WebSocketConnection::DecodeWebSocketFrame() {
  std::lock_guard lock(IOHandlerLock);
  return ::DecodeWebSocketFrame(fStream, fLog, fLimits);
}

bool WebSocketConnection::ClientDataPending(std::chrono::milliseconds timeout) {
  std::lock_guard lock(IOHandlerLock);
  return fStream.DataPending(timeout);
}
