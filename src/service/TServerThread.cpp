#include "TServerThread.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "tls_stream.h"
#include "websocket_connection.h"

namespace {
// How long the listener stops accepting after the system refused a connection (out of
// descriptors or memory), instead of retrying at once in a loop.
constexpr int kAcceptBackOffMs = 100;
}  // namespace

struct TServerThread::ClientContext {
  ClientContext(Socket accepted, const TlsServerContext& tls_context, LogFunction log,
                FrameReaderLimits limits)
      : socket(std::move(accepted)),
        tls(tls_context, socket.fd()),
        connection(tls, std::move(log), limits) {}

  // Closed under fMutex, so that CloseAllConnections never shuts down a reused descriptor.
  Socket socket;
  TlsSocketStream tls;
  WebSocketConnection connection;
  std::thread worker;
  bool finished = false;  // guarded by fMutex
};

TServerThread::TServerThread(ServerSettings settings, ConnectionEvents& events, LogFunction log)
    : fSettings(std::move(settings)), fEvents(events), fLog(std::move(log)) {}

TServerThread::~TServerThread() { Deactivate(); }

void TServerThread::Start() {
  std::lock_guard lifecycle(fLifecycle);
  {
    std::lock_guard lock(fMutex);
    if (fState != ListenerState::NotStarted) return;
    fState = ListenerState::Starting;
  }
  try {
    fThread = std::thread(&TServerThread::Execute, this);
  } catch (...) {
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
  if (fThread.joinable()) fThread.join();
}

bool TServerThread::Active() const {
  std::lock_guard lock(fMutex);
  return fState == ListenerState::Listening;
}

bool TServerThread::WaitUntilListening() {
  std::unique_lock lock(fMutex);
  fStateChanged.wait(lock, [this] { return fState != ListenerState::Starting; });
  return fState == ListenerState::Listening;
}

int TServerThread::Port() const {
  std::lock_guard lock(fMutex);
  return fPort;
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
    listening = OpenListeningSockets(fSettings.port, fSettings.loopback_only);
  } catch (const std::exception& error) {
    // The service goes on without a listener; this line is all the operator gets.
    fLog(std::string("Falha ao ativar o servidor socket: ") + error.what());
    SetState(ListenerState::Ended);
    return;
  }
  {
    std::lock_guard lock(fMutex);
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
  std::vector<pollfd> watched{{fWake.read_fd(), POLLIN, 0}};
  for (const Socket& socket : listening.sockets) watched.push_back({socket.fd(), POLLIN, 0});
  bool backing_off = false;
  for (;;) {
    for (size_t i = 1; i < watched.size(); ++i) watched[i].events = backing_off ? 0 : POLLIN;
    const int ready = ::poll(watched.data(), watched.size(), backing_off ? kAcceptBackOffMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fLog(std::string("Servidor socket interrompido: ") + std::strerror(errno));
      return;
    }
    backing_off = false;
    if (watched[0].revents != 0) {
      fWake.Drain();
      if (StopRequested()) return;
      ReapFinishedWorkers();
    }
    for (size_t i = 1; i < watched.size(); ++i) {
      if ((watched[i].revents & POLLIN) == 0) continue;
      for (;;) {
        int error = 0;
        Socket accepted = AcceptConnection(watched[i].fd, error);
        if (!accepted.IsOpen()) {
          backing_off = backing_off || error != 0;
          break;
        }
        StartWorker(std::move(accepted), tls);
      }
    }
  }
}

void TServerThread::StartWorker(Socket socket, const TlsServerContext& tls) {
  EnableKeepAlive(socket.fd());
  std::unique_ptr<ClientContext> owned;
  try {
    owned = std::make_unique<ClientContext>(std::move(socket), tls, fLog, fSettings.limits);
  } catch (const std::exception&) {
    return;  // the connection closes; the server goes on
  }
  ClientContext& context = *owned;
  {
    std::lock_guard lock(fMutex);
    fContexts.push_back(std::move(owned));
  }
  try {
    context.worker = std::thread(&TServerThread::Serve, this, std::ref(context));
  } catch (const std::system_error&) {
    std::lock_guard lock(fMutex);
    fContexts.remove_if([&](const auto& entry) { return entry.get() == &context; });
  }
}

void TServerThread::Serve(ClientContext& context) {
  try {
    TCPServerConnect(context);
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
    context.finished = true;
  }
  fWake.Signal();
}

void TServerThread::TCPServerConnect(ClientContext& AContext) { AContext.tls.Accept(); }

void TServerThread::TCPServerExecute(ClientContext& AContext) {
  WebSocketConnection& connection = AContext.connection;
  if (connection.ClientData().State == TClientState::csHandshake) {
    connection.WebSocketHandshake();
    return;
  }
  const std::string message = connection.DecodeWebSocketFrame();
  if (!message.empty()) fEvents.MessageReceived(connection, message);
  fEvents.AfterMessage();
}

void TServerThread::TCPServerDisconnect(ClientContext&) {
  try {
    fEvents.ConnectionClosed();
  } catch (...) {
    // Nothing is left to tell: the connection is already gone.
  }
}

void TServerThread::ReapFinishedWorkers() {
  std::vector<std::unique_ptr<ClientContext>> finished;
  {
    std::lock_guard lock(fMutex);
    for (auto it = fContexts.begin(); it != fContexts.end();) {
      if ((*it)->finished) {
        finished.push_back(std::move(*it));
        it = fContexts.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& context : finished) context->worker.join();
}

void TServerThread::CloseAllConnections() {
  {
    std::lock_guard lock(fMutex);
    for (const auto& context : fContexts) {
      if (context->socket.IsOpen()) ShutdownSocket(context->socket.fd());
    }
  }
  // Only this thread changes the list, so it can be walked without the lock while workers end.
  for (const auto& context : fContexts) context->worker.join();
  std::lock_guard lock(fMutex);
  fContexts.clear();
}
