/*
 * Runs a TLS WebSocket server on its own thread, with one worker thread per connection. Start
 * launches Execute, which sets up TLS and the listening sockets, publishes the port and the
 * Listening state, and polls the listeners and a wake descriptor until Deactivate sets fStopping
 * and signals it. Each accepted socket passes per-address and total limits, possibly evicting the
 * idlest connection, before its worker runs Serve. The list of contexts, the state and each
 * context's flags are shared under fMutex, fStateChanged announces their changes, and only the
 * listener thread removes contexts, after joining their workers.
 */
#include "TServerThread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "processes.h"
#include "tls_stream.h"
#include "websocket_connection.h"

namespace {
// How long the listener stops accepting after the system refused a connection (out of
// descriptors or memory), instead of retrying at once in a loop.
constexpr std::chrono::milliseconds kAcceptBackOff(100);
// Each reap of finished workers moves the return of freed memory one second later, so a burst of
// closings leads to a single call a second after the last of them.
constexpr std::chrono::milliseconds kReturnMemoryAfter(1000);
}  // namespace

// Members are built in declaration order and each relies on those before it: tls wraps the
// descriptor of socket, and connection reads through tls and the stored peer.
struct TServerThread::ClientContext {
  ClientContext(Socket accepted, std::string peer_address, const TlsServerContext& tls_context,
                LogFunction log, FrameReaderLimits limits,
                std::chrono::steady_clock::time_point upgrade_by)
      : socket(std::move(accepted)),
        peer(std::move(peer_address)),
        tls(tls_context, socket.fd()),
        connection(tls, std::move(log), limits, IsLoopbackAddress(peer)),
        deadline(upgrade_by),
        last_activity(std::chrono::steady_clock::now()) {}

  // Closed under fMutex, so that the listener never shuts down a reused descriptor.
  Socket socket;
  const std::string peer;  // the peer's address
  TlsSocketStream tls;
  WebSocketConnection connection;
  std::thread worker;
  const std::chrono::steady_clock::time_point deadline;  // for the WebSocket upgrade
  bool handshaking = true;  // guarded by fMutex: upgrading, and the deadline not yet passed
  bool finished = false;    // guarded by fMutex
  // Guarded by fMutex: when a message last came or its handler ended; inside a handler; ended to
  // make room (so it is not chosen twice).
  std::chrono::steady_clock::time_point last_activity;
  bool busy = false;
  bool evicted = false;
};

ListeningSockets OpenServerSockets(const ServerSettings& settings) {
  const std::string& address = settings.listen_address;
  // "::1" gives OpenListeningSockets(port, true), an empty address OpenListeningSockets(port,
  // false), and any other address OpenListeningSocketsOn.
  const bool loopback = settings.loopback_only || address == "localhost" ||
                        address == "127.0.0.1" || address == "::1";
  return loopback || address.empty() ? OpenListeningSockets(settings.port, loopback)
                                     : OpenListeningSocketsOn(settings.port, address);
}

TServerThread::TServerThread(ServerSettings settings, ConnectionEvents& events, LogFunction log)
    : fSettings(std::move(settings)), fEvents(events), fLog(std::move(log)) {}

TServerThread::~TServerThread() { Deactivate(); }

void TServerThread::Start() {
  // fLifecycle keeps Start and Deactivate from running at once; only a listener still NotStarted
  // is started, so a repeated Start does nothing.
  std::lock_guard lifecycle(fLifecycle);
  {
    std::lock_guard lock(fMutex);
    if (fState != ListenerState::NotStarted) return;
    fState = ListenerState::Starting;
  }
  try {
    fThread = std::thread(&TServerThread::Execute, this);
  } catch (...) {
    // Back to NotStarted so Start can be tried again, and any caller in WaitUntilListening is
    // woken.
    SetState(ListenerState::NotStarted);
    throw;
  }
}

void TServerThread::Deactivate() {
  std::lock_guard lifecycle(fLifecycle);
  {
    std::lock_guard lock(fMutex);
    fStopping = true;
  }
  fWake.Signal();
  // The listener sees the stop when poll reports the wake descriptor, then closes its listeners
  // and every connection before this join returns.
  if (fThread.joinable()) fThread.join();
}

bool TServerThread::Active() const {
  std::lock_guard lock(fMutex);
  return fState == ListenerState::Listening;
}

bool TServerThread::WaitUntilListening() {
  std::unique_lock lock(fMutex);
  // Returns false without waiting for a listener in NotStarted or Ended, including one whose setup
  // failed.
  fStateChanged.wait(lock, [this] { return fState != ListenerState::Starting; });
  return fState == ListenerState::Listening;
}

int TServerThread::Port() const {
  std::lock_guard lock(fMutex);
  return fPort;
}

bool TServerThread::WaitForConnections(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(fMutex);
  // Counts every entry in the list, finished workers not yet reaped included, unlike
  // OpenConnections.
  return fStateChanged.wait_for(lock, timeout, [&] { return fContexts.size() == count; });
}

size_t TServerThread::OpenConnections() const {
  std::lock_guard lock(fMutex);
  return static_cast<size_t>(std::count_if(fContexts.begin(), fContexts.end(), [](const auto& c) {
    return !c->finished && !c->evicted;
  }));
}

void TServerThread::SetState(ListenerState state) {
  {
    std::lock_guard lock(fMutex);
    fState = state;
  }
  fStateChanged.notify_all();
}

bool TServerThread::StopRequested() const {
  std::lock_guard lock(fMutex);
  return fStopping;
}

void TServerThread::Execute() {
  std::unique_ptr<TlsServerContext> tls;
  ListeningSockets listening;
  try {
    tls = std::make_unique<TlsServerContext>(fSettings.base_dir);
    listening = OpenServerSockets(fSettings);
  } catch (const std::exception& error) {
    // The service goes on without a listener; this line is all the operator gets.
    fLog(std::string("Falha ao ativar o servidor socket: ") + error.what());
    SetState(ListenerState::Ended);
    return;
  }
  {
    std::lock_guard lock(fMutex);
    // Stored before the state turns Listening, so a caller woken by WaitUntilListening reads the
    // real port.
    fPort = listening.port;
  }
  SetState(ListenerState::Listening);

  AcceptConnections(listening, *tls);
  listening.sockets.clear();
  CloseAllConnections();
  SetState(ListenerState::Ended);
}

void TServerThread::AcceptConnections(const ListeningSockets& listening,
                                      const TlsServerContext& tls) {
  std::vector<pollfd> watched{PollEntry(fWake.read_fd(), POLLIN)};
  for (const Socket& socket : listening.sockets) watched.push_back(PollEntry(socket.fd(), POLLIN));
  bool backing_off = false;
  for (;;) {
    // While backing off the listeners stay in the set with no events, so poll ignores them for at
    // most kAcceptBackOff.
    for (size_t i = 1; i < watched.size(); ++i) watched[i].events = backing_off ? 0 : POLLIN;
    std::optional<std::chrono::milliseconds> wait = EndLateHandshakes();
    // A handshake deadline 30 ms away keeps 30 ms; with no deadline the wait becomes 100 ms.
    if (backing_off) wait = std::min(wait.value_or(kAcceptBackOff), kAcceptBackOff);
    if (fReturnMemoryAt) {
      // A due time already past gives 0 ms, so poll returns at once and the memory is handed back
      // below.
      const auto until = std::max(std::chrono::milliseconds(0),
                                  std::chrono::ceil<std::chrono::milliseconds>(
                                      *fReturnMemoryAt - std::chrono::steady_clock::now()));
      wait = std::min(wait.value_or(until), until);
    }
    if (PollSockets(watched, wait) < 0) {
      fLog("Servidor socket interrompido: " + SocketErrorText(LastSocketError()));
      return;
    }
    backing_off = false;
    if (watched[0].revents != 0) {
      fWake.Drain();
      if (StopRequested()) return;
      ReapFinishedWorkers();
    }
    if (fReturnMemoryAt && *fReturnMemoryAt <= std::chrono::steady_clock::now()) {
      fReturnMemoryAt.reset();
      platform::ReturnFreedMemoryToTheSystem();
    }
    for (size_t i = 1; i < watched.size(); ++i) {
      if ((watched[i].revents & POLLIN) == 0) continue;
      // Takes every waiting connection on this listener; a closed socket with error 0 ends the
      // round quietly, any other error starts a back-off.
      for (;;) {
        int error = 0;
        Socket accepted = AcceptConnection(static_cast<int>(watched[i].fd), error);
        if (!accepted.IsOpen()) {
          backing_off = backing_off || error != 0;
          break;
        }
        Admit(std::move(accepted), tls);
      }
    }
  }
}

void TServerThread::Admit(Socket socket, const TlsServerContext& tls) {
  // Connections that have closed give their place back first.
  ReapFinishedWorkers();
  std::string peer = PeerAddress(socket.fd());
  size_t held = 0;
  size_t from_peer = 0;
  {
    std::lock_guard lock(fMutex);
    held = fContexts.size();
    for (const auto& context : fContexts) {
      // Only live connections count toward the per-address limit, while held counts every entry,
      // evicted ones whose workers are not yet reaped included.
      from_peer += !context->finished && !context->evicted && context->peer == peer;
    }
  }
  // Loopback peers are never refused here; with a limit of 4, a fifth live connection from one
  // remote address is closed.
  if (!IsLoopbackAddress(peer) && from_peer >= fSettings.max_connections_per_address) {
    if (fRefusedByAddress++ == 0) {
      fLog("Conexão recusada: o endereço " + peer + " já tem " + std::to_string(from_peer) +
           " conexões abertas, o limite por endereço. As próximas recusas não serão registradas "
           "uma a uma.");
    }
    return;  // the socket closes here, before any TLS byte
  }
  // A full server first tries to end its idlest connection; only when every connection is busy,
  // finished, evicted or closed is the newcomer refused.
  if (held >= fSettings.max_connections && !EvictIdlest()) {
    // One line when the server becomes full, one when it takes connections again: a flood of
    // connections does not flood the log.
    if (fRefused++ == 0) {
      fLog("Conexão recusada: " + std::to_string(held) +
           " conexões abertas, o limite do servidor, todas atendendo um pedido. As próximas "
           "recusas não serão registradas uma a uma.");
    }
    return;
  }
  // The first connection accepted after refusals logs their total and starts the
  // one-line-per-episode counting over.
  if (fRefused > 0 || fRefusedByAddress > 0) {
    fLog("Conexões aceitas novamente; " + std::to_string(fRefused + fRefusedByAddress) +
         " recusada(s) por excesso de conexões.");
    fRefused = 0;
    fRefusedByAddress = 0;
  }
  StartWorker(std::move(socket), std::move(peer), tls);
}

bool TServerThread::EvictIdlest() {
  std::chrono::steady_clock::duration idle{};
  std::string peer;
  {
    std::lock_guard lock(fMutex);
    ClientContext* idlest = nullptr;
    for (const auto& context : fContexts) {
      // Connections still upgrading are candidates too, their last activity being the moment their
      // context was built.
      if (context->finished || context->evicted || context->busy || !context->socket.IsOpen()) {
        continue;
      }
      if (idlest == nullptr || context->last_activity < idlest->last_activity) {
        idlest = context.get();
      }
    }
    if (idlest == nullptr) return false;
    // Its worker's pending read fails and the connection ends as any other, its disconnect
    // event included.
    idlest->evicted = true;
    // Shut down under fMutex, as the socket is closed only under it, so the descriptor cannot
    // belong to another socket by then.
    ShutdownSocket(idlest->socket.fd());
    idle = std::chrono::steady_clock::now() - idlest->last_activity;
    peer = idlest->peer;
  }
  fLog("Conexão de " + peer + " encerrada para dar lugar a uma nova: ociosa há " +
       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(idle).count()) + " s, com " +
       std::to_string(fSettings.max_connections) + " conexões abertas, o limite.");
  return true;
}

void TServerThread::StartWorker(Socket socket, std::string peer, const TlsServerContext& tls) {
  EnableKeepAlive(socket.fd());
  std::unique_ptr<ClientContext> owned;
  try {
    owned = std::make_unique<ClientContext>(
        std::move(socket), std::move(peer), tls, fLog, fSettings.limits,
        std::chrono::steady_clock::now() + fSettings.handshake_deadline);
  } catch (const std::exception&) {
    return;  // the connection closes; the server goes on
  }
  ClientContext& context = *owned;
  {
    std::lock_guard lock(fMutex);
    // Listed before the worker starts, so the context the worker holds by reference is already in
    // the list the listener reaps.
    fContexts.push_back(std::move(owned));
  }
  try {
    // std::ref hands the worker the context itself; std::thread would otherwise copy its
    // arguments.
    context.worker = std::thread(&TServerThread::Serve, this, std::ref(context));
  } catch (const std::system_error&) {
    std::lock_guard lock(fMutex);
    // With no worker to end it, the context is dropped from the list and destroyed.
    fContexts.remove_if([&](const auto& entry) { return entry.get() == &context; });
  }
  fStateChanged.notify_all();
}

std::optional<std::chrono::milliseconds> TServerThread::EndLateHandshakes() {
  const auto now = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> next;
  int ended = 0;
  {
    std::lock_guard lock(fMutex);
    for (const auto& context : fContexts) {
      // Deadlines apply only while upgrading; MarkUpgraded clears handshaking once the WebSocket
      // handshake succeeds.
      if (!context->handshaking || context->finished) continue;
      if (context->deadline <= now) {
        // The worker's pending read or write fails and the connection ends as any other.
        context->handshaking = false;
        if (context->socket.IsOpen()) ShutdownSocket(context->socket.fd());
        ++ended;
      } else if (!next || context->deadline < *next) {
        next = context->deadline;
      }
    }
  }
  for (int i = 0; i < ended; ++i) {
    fLog("Conexão encerrada: TLS e WebSocket não estabelecidos em " +
         std::to_string(fSettings.handshake_deadline.count()) + " ms.");
  }
  if (!next) return std::nullopt;
  // Rounded up, so poll does not wake before the deadline: 1.2 ms away gives 2 ms.
  return std::chrono::ceil<std::chrono::milliseconds>(*next - now);
}

void TServerThread::MarkUpgraded(ClientContext& context) {
  std::lock_guard lock(fMutex);
  context.handshaking = false;
  // Idle time for eviction counts from the upgrade, not from the accept.
  context.last_activity = std::chrono::steady_clock::now();
}

void TServerThread::MarkBusy(ClientContext& context, bool busy) {
  std::lock_guard lock(fMutex);
  context.busy = busy;
  context.last_activity = std::chrono::steady_clock::now();
}

void TServerThread::Serve(ClientContext& context) {
  try {
    TCPServerConnect(context);
    // Leaves only by an exception, such as a read failing after the socket was shut down by
    // eviction, a late handshake or the final close.
    for (;;) TCPServerExecute(context);
  } catch (...) {
    // Whatever ends the worker ends the connection, silently.
  }
  context.tls.Close();
  {
    std::lock_guard lock(fMutex);
    context.socket.Close();
  }
  TCPServerDisconnect(context);
  {
    std::lock_guard lock(fMutex);
    // Set last: once finished is seen, the listener joins this thread and destroys the context, so
    // nothing after this line may touch it.
    context.finished = true;
  }
  fWake.Signal();
}

void TServerThread::TCPServerConnect(ClientContext& AContext) { AContext.tls.Accept(); }

void TServerThread::TCPServerExecute(ClientContext& AContext) {
  WebSocketConnection& connection = AContext.connection;
  if (connection.ClientData().State == TClientState::csHandshake) {
    connection.WebSocketHandshake(fSettings.allowed_origins);
    MarkUpgraded(AContext);
    return;
  }
  const std::string message = connection.DecodeWebSocketFrame();
  // Busy only once a frame has arrived, so a connection waiting for its next message stays a
  // candidate for eviction.
  MarkBusy(AContext, true);
  struct Idle {
    TServerThread& server;
    ClientContext& context;
    ~Idle() { server.MarkBusy(context, false); }
  } idle{*this, AContext};
  // An empty decoded message skips MessageReceived, but AfterMessage still runs.
  if (!message.empty()) fEvents.MessageReceived(connection, message);
  fEvents.AfterMessage();
}

void TServerThread::TCPServerDisconnect(ClientContext&) {
  // Runs after the try block in Serve, so an exception here would otherwise escape the worker
  // thread and end the process.
  try {
    fEvents.ConnectionClosed();
  } catch (...) {
    // Nothing is left to tell: the connection is already gone.
  }
}

void TServerThread::ReapFinishedWorkers() {
  std::vector<ClientContext*> finished;
  {
    std::lock_guard lock(fMutex);
    for (const auto& context : fContexts) {
      if (context->finished) finished.push_back(context.get());
    }
  }
  if (finished.empty()) return;
  // A finished worker touches its context no more; only this thread removes contexts. A
  // connection counts as held until its thread is joined.
  for (ClientContext* context : finished) context->worker.join();
  {
    std::lock_guard lock(fMutex);
    fContexts.remove_if([&](const auto& context) {
      return std::find(finished.begin(), finished.end(), context.get()) != finished.end();
    });
  }
  fReturnMemoryAt = std::chrono::steady_clock::now() + kReturnMemoryAfter;
  fStateChanged.notify_all();
}

void TServerThread::CloseAllConnections() {
  {
    std::lock_guard lock(fMutex);
    for (const auto& context : fContexts) {
      // Each worker's pending read then fails and its connection ends as usual, disconnect event
      // included.
      if (context->socket.IsOpen()) ShutdownSocket(context->socket.fd());
    }
  }
  // Only this thread changes the list, so it can be walked without the lock while workers end.
  for (const auto& context : fContexts) context->worker.join();
  {
    std::lock_guard lock(fMutex);
    fContexts.clear();
  }
  fStateChanged.notify_all();
}
