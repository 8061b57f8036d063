// The listener of one run of the service: a TLS 1.2 server on its port, one worker thread per
// accepted connection. Start() makes it listen on a thread of its own; Deactivate() closes every
// connection and ends every thread. A deactivated listener is not reused: continuing the service
// creates a new one, which reads the certificate files again.
//
// A worker serves its connection alone and in order: the TLS handshake (connect event), then one
// execute event after another (the WebSocket handshake, then one client message each, handed to
// ConnectionEvents::MessageReceived with the connection as its ClientChannel), and finally the
// disconnect event, ConnectionEvents::ConnectionClosed, which runs for every accepted connection
// however it ends (client left, network failure, failed TLS handshake, an exception out of a
// handler, deactivation). An exception that ends a worker is not logged.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client_channel.h"
#include "tcp_socket.h"
#include "websocket_frame.h"

class TlsServerContext;

struct ServerSettings {
  // Holds "Certificado/server_cert.pem", "Certificado/server_key.pem", "Certificado/ca_cert.pem".
  std::filesystem::path base_dir;
  int port = 443;              // 0: a free port chosen by the system (tests)
  bool loopback_only = false;  // tests: listen on 127.0.0.1 and ::1 instead of every address
  // [server] listen_address: empty, every address; "localhost", "127.0.0.1" or "::1", this
  // machine's only (127.0.0.1 and ::1); any other, that numeric address alone.
  std::string listen_address;
  // [server] allowed_origins: when not empty, an upgrade whose Origin is absent or not listed is
  // answered 403 and closed, logged.
  std::vector<std::string> allowed_origins;
  FrameReaderLimits limits;
  // Time from accepting a connection to the end of its WebSocket upgrade (TLS handshake, upgrade
  // request and answer); a connection that takes longer is closed. An upgraded connection then
  // waits for its messages without limit.
  std::chrono::milliseconds handshake_deadline = std::chrono::seconds(30);
  // Most connections served at once. One more takes the place of the connection idle longest of
  // those running no request (a page holding every place cannot lock the till out); when every
  // one is running a request, it is closed as soon as it is accepted.
  size_t max_connections = 256;
  // Most connections one address other than this machine's may hold at once; one more is closed
  // as soon as it is accepted.
  size_t max_connections_per_address = 32;
};

// The listening sockets of `settings`: its port on every address, on this machine's (loopback)
// only, or on its one listen address. Throws as OpenListeningSockets does.
ListeningSockets OpenServerSockets(const ServerSettings& settings);

class TServerThread {
 public:
  // `events` and whatever `log` writes to must outlive the listener. `log` may be called from
  // any of its threads at once.
  TServerThread(ServerSettings settings, ConnectionEvents& events, LogFunction log);
  ~TServerThread();  // deactivates
  TServerThread(const TServerThread&) = delete;
  TServerThread& operator=(const TServerThread&) = delete;

  // Starts the listener thread, which loads the certificates and opens the listening sockets. If
  // that fails, the thread logs one line saying why and ends. A second call does nothing.
  void Start();
  // Harmless when never started or already ended. Blocks until every connection is closed, its
  // disconnect event has run and every thread has ended. Never call it from a worker.
  void Deactivate();

  // True while listening.
  bool Active() const;
  // Blocks until the listener listens (true) or has failed or ended (false; at once when never
  // started).
  bool WaitUntilListening();
  // The port listened on, once WaitUntilListening() has returned true.
  int Port() const;
  // Blocks until exactly `count` connections are held (accepted and not yet reclaimed: a closed
  // connection counts until its worker thread has been joined) or `timeout` passes; false then.
  bool WaitForConnections(size_t count, std::chrono::milliseconds timeout);
  // The connections open now (accepted, not yet closed).
  size_t OpenConnections() const;

 private:
  struct ClientContext;
  enum class ListenerState { NotStarted, Starting, Listening, Ended };

  void Execute();
  void AcceptConnections(const ListeningSockets& listening, const TlsServerContext& tls);
  // Serves `socket` on a worker of its own, or closes it when its address or the server is full.
  void Admit(Socket socket, const TlsServerContext& tls);
  // With the server full: ends the connection idle longest of those running no request, logged.
  // False when every connection is running one.
  bool EvictIdlest();
  void StartWorker(Socket socket, std::string peer, const TlsServerContext& tls);
  // Closes the connections whose upgrade deadline has passed; returns how long until the next
  // deadline (none when no connection is upgrading).
  std::optional<std::chrono::milliseconds> EndLateHandshakes();
  void MarkUpgraded(ClientContext& context);
  // Around each message's handler: a connection inside one is not evicted.
  void MarkBusy(ClientContext& context, bool busy);
  void Serve(ClientContext& context);
  void TCPServerConnect(ClientContext& AContext);
  void TCPServerExecute(ClientContext& AContext);
  void TCPServerDisconnect(ClientContext& AContext);
  // Joins the workers that have ended and forgets their connections.
  void ReapFinishedWorkers();
  void CloseAllConnections();
  void SetState(ListenerState state);
  bool StopRequested() const;

  const ServerSettings fSettings;
  ConnectionEvents& fEvents;
  const LogFunction fLog;
  WakePipe fWake;  // wakes the listener thread: a stop request or a worker that has ended

  std::mutex fLifecycle;  // serializes Start and Deactivate
  std::thread fThread;

  mutable std::mutex fMutex;
  std::condition_variable fStateChanged;
  ListenerState fState = ListenerState::NotStarted;  // guarded by fMutex
  bool fStopping = false;                            // guarded by fMutex
  int fPort = 0;                                     // guarded by fMutex
  // Only the listener thread adds and removes entries; each entry's socket, `upgraded` and
  // `finished` flags are guarded by fMutex.
  std::list<std::unique_ptr<ClientContext>> fContexts;
  int fRefused = 0;  // listener thread only: connections refused since the server became full
  int fRefusedByAddress = 0;  // listener thread only: likewise, for a full address
  // Listener thread only: when the memory of closed connections goes back to the system, a while
  // after the last one closed, so that a burst of connections returns it once, not at each close.
  std::optional<std::chrono::steady_clock::time_point> fReturnMemoryAt;
};
