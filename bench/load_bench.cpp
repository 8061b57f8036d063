// The running service under many connections, side by side with a bare TLS echo server and a
// Node.js peer (https and the ws package, bench/node_peer) answering the same version request on
// the same certificate, when Node and the package are installed (scripts/setup installs them).
// The echo is the floor a TLS WebSocket server cannot beat: OpenSSL's TLS 1.2, a thread per
// connection as in the service, no parsing at all. One load generator thread drives every
// connection through epoll, so it never needs more than one core of its own.
//
// Prints, in one run:
// - /version with 1, 8, 32 and 128 connections, each sending its next request when the reply
//   comes: requests per second, median and p99 round trip, CPU per request of the server process;
//   and the ratios service / echo and service / peer;
// - new connections per second (TCP, TLS handshake, upgrade, one request, close) with 1 and 4 at
//   a time, and the same ratios;
// - the service's resident memory with 0, 64 and 250 idle connections open, and after they close;
// - one 5 MiB /print message sent as a browser sends it, in 64 KiB frames: from its first and from
//   its last byte sent to the printer command started, beside the time the echo takes to carry
//   the same bytes there and back.
//
// CORVANE_LOAD_SECONDS sets how long each load runs (3 s by default), CORVANE_LOAD_ROUNDS how many
// times each runs on each server in turn (3 by default), CORVANE_LOAD_PARTS which of "memory",
// "requests", "connections" and "print" run (all by default; a comma-separated list).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cashier.h"
#include "running_service.h"
#include "temp_dir.h"
#include "test_processes.h"
#include "test_sockets.h"
#include "websocket_test_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// The server under load: its port and its process, whose CPU time and memory are read from /proc.
struct Server {
  const char* name;
  int port;
  int pid;
};

// User and system CPU time of a process, from /proc/<pid>/stat.
std::chrono::microseconds ProcessCpuTime(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name may hold spaces: the fields are counted from the ')' that ends it.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stol(field);  // utime, stime
  }
  return std::chrono::microseconds(ticks * 1000000 / sysconf(_SC_CLK_TCK));
}

const std::string kRequestFrame = ws::MakeFrame(ws::kText, VersionRequest());
const std::string kUpgrade =
    std::string(
        "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: ") +
    ws::kSampleKey + "\r\nSec-WebSocket-Version: 13\r\n\r\n";

// The header of the frame at the start of `input`, none while it is incomplete. Its size counts
// the masking key: the echo returns the client's masked frames as they came.
struct FrameHeader {
  size_t size;
  uint64_t payload_size;
};
std::optional<FrameHeader> ReadFrameHeader(std::string_view input) {
  if (input.size() < 2) return std::nullopt;
  const auto byte = [&](size_t index) { return static_cast<unsigned char>(input[index]); };
  const size_t mask = (byte(1) & 0x80) != 0 ? 4 : 0;
  const uint64_t length = byte(1) & 0x7F;
  const size_t length_bytes = length == 126 ? 2 : length == 127 ? 8 : 0;
  FrameHeader header{2 + length_bytes + mask, length_bytes == 0 ? length : 0};
  if (input.size() < header.size) return std::nullopt;
  for (size_t i = 0; i < length_bytes; ++i) {
    header.payload_size = (header.payload_size << 8) | byte(2 + i);
  }
  return header;
}

// Bytes a whole frame takes at the start of `input`, 0 while it is incomplete.
size_t CompleteFrameSize(std::string_view input) {
  const auto header = ReadFrameHeader(input);
  if (!header || input.size() - header->size < header->payload_size) return 0;
  return header->size + header->payload_size;
}

// The payloads of the whole frames in `input`, which holds the server's unmasked frames.
std::vector<std::string> ServerMessages(std::string_view input) {
  std::vector<std::string> messages;
  while (const size_t size = CompleteFrameSize(input)) {
    const size_t header = ReadFrameHeader(input)->size;
    messages.emplace_back(input.substr(header, size - header));
    input.remove_prefix(size);
  }
  return messages;
}

struct LoadResult {
  long requests = 0;     // replies received
  long connections = 0;  // connections that completed their one request (connection mode)
  long failures = 0;     // connections refused, reset or closed by the server
  std::vector<double> round_trips_us;
  double seconds = 0;
  std::chrono::microseconds server_cpu{0};
  std::chrono::microseconds generator_cpu{0};

  double PerSecond(long count) const { return static_cast<double>(count) / seconds; }
  double Percentile(int percent) {
    if (round_trips_us.empty()) return 0;
    std::sort(round_trips_us.begin(), round_trips_us.end());
    return round_trips_us[(round_trips_us.size() - 1) * static_cast<size_t>(percent) / 100];
  }
};

std::chrono::microseconds OwnCpuTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct ContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using Context = std::unique_ptr<SSL_CTX, ContextFree>;

// TLS 1.2 as the service speaks it; the test certificate is not checked.
Context ClientContext() {
  Context context(SSL_CTX_new(TLS_client_method()));
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  return context;
}

// Drives `connections` TLS WebSocket connections to a port from one thread. In request mode each
// connection sends its next version request as soon as the reply to the last one arrives; in
// connection mode each connection sends one and closes, and a new connection takes its place.
class LoadGenerator {
 public:
  enum class Mode { kRequests, kConnections };

  LoadGenerator(int port, Mode mode)
      : port_(port), mode_(mode), context_(ClientContext()), epoll_(epoll_create1(EPOLL_CLOEXEC)) {}
  ~LoadGenerator() {
    for (auto& connection : connections_) Close(*connection);
    close(epoll_);
  }

  LoadResult Run(int count, Clock::duration duration, int server_pid) {
    connections_.clear();
    result_ = {};
    for (int i = 0; i < count; ++i) {
      connections_.push_back(std::make_unique<Connection>());
      Open(*connections_.back());
    }
    const auto start = Clock::now();
    const auto server_cpu = ProcessCpuTime(server_pid);
    const auto own_cpu = OwnCpuTime();
    const auto deadline = start + duration;
    epoll_event events[256];
    while (Clock::now() < deadline) {
      const int ready = epoll_wait(epoll_, events, 256, 10);
      for (int i = 0; i < ready; ++i) Advance(*static_cast<Connection*>(events[i].data.ptr));
    }
    result_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result_.server_cpu = ProcessCpuTime(server_pid) - server_cpu;
    result_.generator_cpu = OwnCpuTime() - own_cpu;
    for (auto& connection : connections_) Close(*connection);
    return std::move(result_);
  }

  // Opens `count` connections, each upgraded and answered once, and leaves them idle.
  void OpenIdle(int count) {
    for (int i = 0; i < count; ++i) {
      connections_.push_back(std::make_unique<Connection>());
      Open(*connections_.back());
    }
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    epoll_event events[256];
    while (result_.requests + result_.failures < count && Clock::now() < deadline) {
      const int ready = epoll_wait(epoll_, events, 256, 10);
      for (int i = 0; i < ready; ++i) Advance(*static_cast<Connection*>(events[i].data.ptr));
    }
  }
  void CloseAll() {
    for (auto& connection : connections_) Close(*connection);
    connections_.clear();
    result_ = {};
  }

 private:
  enum class Step { kHandshake, kUpgrade, kWaiting, kIdle };
  struct Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    Step step = Step::kHandshake;
    std::string input;
    Clock::time_point sent;
  };

  void Open(Connection& connection) {
    std::string error;
    connection.fd = ConnectTcp("127.0.0.1", port_, error);
    if (connection.fd < 0) {
      ++result_.failures;
      return;
    }
    const int on = 1;
    setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fcntl(connection.fd, F_SETFL, fcntl(connection.fd, F_GETFL) | O_NONBLOCK);
    connection.ssl = SSL_new(context_.get());
    SSL_set_fd(connection.ssl, connection.fd);
    connection.step = Step::kHandshake;
    connection.input.clear();
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLET;
    event.data.ptr = &connection;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, connection.fd, &event);
    Advance(connection);
  }

  void Close(Connection& connection) {
    if (connection.ssl != nullptr) SSL_free(connection.ssl);
    if (connection.fd >= 0) close(connection.fd);  // also leaves the epoll set
    connection.ssl = nullptr;
    connection.fd = -1;
  }

  void Fail(Connection& connection) {
    ++result_.failures;
    Close(connection);
    if (!idle_after_reply_) Open(connection);  // the load goes on with as many connections
  }

  void Send(Connection& connection, const std::string& bytes) {
    // A few hundred bytes always fit in an empty loopback socket buffer.
    if (SSL_write(connection.ssl, bytes.data(), static_cast<int>(bytes.size())) <= 0) {
      Fail(connection);
    }
  }

  void SendRequest(Connection& connection) {
    connection.step = Step::kWaiting;
    connection.sent = Clock::now();
    Send(connection, kRequestFrame);
  }

  // Reads what has arrived; false when the connection ended (and was replaced).
  bool Read(Connection& connection) {
    char buffer[16384];
    for (;;) {
      const int count = SSL_read(connection.ssl, buffer, sizeof buffer);
      if (count > 0) {
        connection.input.append(buffer, static_cast<size_t>(count));
        continue;
      }
      if (SSL_get_error(connection.ssl, count) == SSL_ERROR_WANT_READ) return true;
      Fail(connection);
      return false;
    }
  }

  void Advance(Connection& connection) {
    if (connection.ssl == nullptr) return;
    if (connection.step == Step::kHandshake) {
      const int done = SSL_connect(connection.ssl);
      if (done != 1) {
        const int error = SSL_get_error(connection.ssl, done);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) Fail(connection);
        return;
      }
      connection.step = Step::kUpgrade;
      Send(connection, kUpgrade);
      return;
    }
    if (!Read(connection)) return;
    if (connection.step == Step::kUpgrade) {
      const size_t end = connection.input.find("\r\n\r\n");
      if (end == std::string::npos) return;
      if (connection.input.compare(0, 12, "HTTP/1.1 101") != 0) return Fail(connection);
      connection.input.erase(0, end + 4);
      SendRequest(connection);
      return;
    }
    while (const size_t size = CompleteFrameSize(connection.input)) {
      connection.input.erase(0, size);
      if (connection.step != Step::kWaiting) continue;
      ++result_.requests;
      result_.round_trips_us.push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - connection.sent).count());
      if (mode_ == Mode::kConnections) {
        ++result_.connections;
        Close(connection);
        Open(connection);
        return;
      }
      if (idle_after_reply_) {
        connection.step = Step::kIdle;
      } else {
        SendRequest(connection);
      }
    }
  }

  int port_;
  Mode mode_;
  bool idle_after_reply_ = false;
  Context context_;
  int epoll_ = -1;
  std::vector<std::unique_ptr<Connection>> connections_;
  LoadResult result_;

  friend class IdleConnections;
};

// Connections opened, answered once, then left open doing nothing.
class IdleConnections {
 public:
  explicit IdleConnections(int port) : generator_(port, LoadGenerator::Mode::kRequests) {
    generator_.idle_after_reply_ = true;
  }
  void Open(int count) { generator_.OpenIdle(count); }
  void CloseAll() { generator_.CloseAll(); }

 private:
  LoadGenerator generator_;
};

// The Node.js peer, started with node on a free port; none when Node or the ws package is missing.
class NodePeer {
 public:
  explicit NodePeer(const std::filesystem::path& certificates) {
    const std::filesystem::path folder =
        std::filesystem::path(CORVANE_SOURCE_DIR) / "bench/node_peer";
    if (!std::filesystem::exists(folder / "node_modules/ws")) return;
    port_ = FreeTcpPort();
    const std::string port = std::to_string(port_);
    const std::string script = (folder / "peer.mjs").string();
    const std::string certificate_folder = certificates.string();
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      execlp("node", "node", script.c_str(), certificate_folder.c_str(), port.c_str(), nullptr);
      _exit(127);
    }
    const bool listening = Eventually([&] {
      std::string error;
      const int fd = ConnectTcp("127.0.0.1", port_, error);
      if (fd >= 0) CloseTcp(fd);
      return fd >= 0;
    });
    if (!listening) Stop();
  }
  ~NodePeer() { Stop(); }
  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }
  int Pid() const { return pid_; }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int port_ = 0;
  int pid_ = -1;
};

// The floor a TLS WebSocket server cannot beat: OpenSSL's TLS 1.2 on the service's certificate,
// one thread per connection as in the service, answering the upgrade with the service's own fixed
// response and then writing back every byte it reads, unchanged, parsing no frame. It runs in a
// child process so that its CPU time is read from /proc like the other servers'. The certificate,
// the key and the listening socket are made before the fork, where a failure can still be told.
class TlsEchoServer {
 public:
  explicit TlsEchoServer(const std::filesystem::path& certificates) {
    Context context(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
    const auto certificate = certificates / "server_cert.pem";
    const auto key = certificates / "server_key.pem";
    if (SSL_CTX_use_certificate_chain_file(context.get(), certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      close(listener);
      return;
    }
    port_ = ntohs(address.sin_port);
    pid_ = fork();
    if (pid_ == 0) Serve(listener, context.get());
    close(listener);
  }
  ~TlsEchoServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  TlsEchoServer(const TlsEchoServer&) = delete;
  TlsEchoServer& operator=(const TlsEchoServer&) = delete;
  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }
  int Pid() const { return pid_; }

 private:
  // The child's whole life: it never returns into the benchmark that forked it.
  [[noreturn]] static void Serve(int listener, SSL_CTX* context) {
    try {
      for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          break;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::thread(Echo, fd, context).detach();
      }
    } catch (...) {
    }
    _exit(1);
  }

  static void Echo(int fd, SSL_CTX* context) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1 && AnswerUpgrade(ssl)) {
      char buffer[16384];
      int count;
      while ((count = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
        if (SSL_write(ssl, buffer, count) != count) break;
      }
    }
    SSL_free(ssl);
    close(fd);
  }

  // Whatever came after the request's blank line is echoed with the answer.
  static bool AnswerUpgrade(SSL* ssl) {
    std::string request;
    char buffer[4096];
    size_t end;
    while ((end = request.find("\r\n\r\n")) == std::string::npos) {
      const int count = SSL_read(ssl, buffer, sizeof buffer);
      if (count <= 0) return false;
      request.append(buffer, static_cast<size_t>(count));
    }
    const std::string answer = kUpgradeAnswer + request.substr(end + 4);
    return SSL_write(ssl, answer.data(), static_cast<int>(answer.size())) ==
           static_cast<int>(answer.size());
  }

  static inline const std::string kUpgradeAnswer = ws::ExpectedUpgradeResponse(ws::kSampleAccept);
  int port_ = 0;
  int pid_ = -1;
};

Clock::duration LoadTime() {
  const char* seconds = std::getenv("CORVANE_LOAD_SECONDS");
  return std::chrono::milliseconds(
      static_cast<long>(1000 * (seconds != nullptr ? std::atof(seconds) : 3.0)));
}

int LoadRounds() {
  const char* rounds = std::getenv("CORVANE_LOAD_ROUNDS");
  return rounds != nullptr ? std::max(1, std::atoi(rounds)) : 3;
}

bool PartRuns(const char* part) {
  const char* parts = std::getenv("CORVANE_LOAD_PARTS");
  if (parts == nullptr) return true;
  std::istringstream list(parts);
  for (std::string item; std::getline(list, item, ',');) {
    if (item == part) return true;
  }
  return false;
}

void Add(LoadResult& total, LoadResult&& round) {
  total.requests += round.requests;
  total.connections += round.connections;
  total.failures += round.failures;
  total.seconds += round.seconds;
  total.server_cpu += round.server_cpu;
  total.generator_cpu += round.generator_cpu;
  total.round_trips_us.insert(total.round_trips_us.end(), round.round_trips_us.begin(),
                              round.round_trips_us.end());
}

// The same load on each server, `rounds` times in turn (so that a slow moment of the machine
// falls on both alike), the rounds of each server added together.
std::vector<LoadResult> RunInTurn(const std::vector<Server>& servers, LoadGenerator::Mode mode,
                                  int connections, Clock::duration duration, int rounds) {
  std::vector<LoadResult> totals(servers.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < servers.size(); ++i) {
      LoadGenerator generator(servers[i].port, mode);
      Add(totals[i], generator.Run(connections, duration, servers[i].pid));
    }
  }
  return totals;
}

void PrintLoadRow(const char* what, int count, const Server& server, LoadResult& result,
                  long done) {
  std::printf("| %-15s | %5d | %-7s | %7.0f | %9.0f | %6.0f | %10.1f | %5.0f | %5ld |\n", what,
              count, server.name, result.PerSecond(done), result.Percentile(50),
              result.Percentile(99),
              done > 0 ? static_cast<double>(result.server_cpu.count()) / done : 0.0,
              100.0 * std::chrono::duration<double>(result.generator_cpu).count() / result.seconds,
              result.failures);
}

// Memory of idle connections: the service's resident set with each number open, and once they
// have all closed and the service has had the time to give their memory back.
void PrintIdleConnectionMemory(RunningService& service) {
  const int pid = service.Process().pid();
  const long threads_before = ProcessStatus(pid, "Threads");
  const long before = ProcessStatus(pid, "VmRSS");
  std::printf("| idle connections | service RSS KiB | per connection KiB |\n");
  std::printf("|-----------------:|----------------:|-------------------:|\n");
  std::printf("| %16d | %15ld | %18s |\n", 0, before, "");
  IdleConnections idle(service.Port());
  int open = 0;
  for (const int count : {64, 250}) {
    idle.Open(count - open);
    open = count;
    const long rss = ProcessStatus(pid, "VmRSS");
    std::printf("| %16d | %15ld | %18.1f |\n", count, rss,
                static_cast<double>(rss - before) / count);
  }
  idle.CloseAll();
  Eventually([&] { return ProcessStatus(pid, "Threads") <= threads_before; });
  // The service gives freed memory back a second after the last connection closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const long after = ProcessStatus(pid, "VmRSS");
  std::printf("| %16s | %15ld | %+14ld from the start |\n\n", "all closed", after, after - before);
}

// A stand-in for CUPS' lp that prints nothing, first on this process's PATH for the service to
// inherit (an extra PATH given to the harness would come after the inherited one, and the first
// wins). The service's printing starts it through /bin/sh; it starts when execve opens the script,
// which inotify reports as IN_OPEN (the shell opening the script to read it comes next). A thread
// blocked on the watch takes the time as the event comes, whatever the thread that sent the
// document is doing then.
class PrinterStandIn {
 public:
  PrinterStandIn() {
    const auto script = folder_ / "lp";
    WriteTextFile(script, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    inotify_add_watch(inotify_, script.c_str(), IN_OPEN);
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", (folder_.path().string() + ":" + saved_path_).c_str(), 1);
  }
  ~PrinterStandIn() {
    setenv("PATH", saved_path_.c_str(), 1);
    StopWatching();
    close(inotify_);
    close(stop_);
  }
  PrinterStandIn(const PrinterStandIn&) = delete;
  PrinterStandIn& operator=(const PrinterStandIn&) = delete;

  // Watches for the next start from now on.
  void Watch() {
    Drain(inotify_);  // the shells of earlier starts reading the script
    started_ = false;
    watcher_ = std::thread([this] {
      pollfd events[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
      while (poll(events, 2, -1) < 0 && errno == EINTR) {
      }
      if ((events[0].revents & POLLIN) == 0) return;
      start_ = Clock::now();
      started_ = true;
    });
  }
  bool Started() const { return started_; }
  // Ends the watch: the time the printer command started, none when it has not.
  std::optional<Clock::time_point> StopWatching() {
    if (!watcher_.joinable()) return std::nullopt;
    const uint64_t wake = 1;
    if (!started_ && write(stop_, &wake, sizeof wake) < 0) std::abort();
    watcher_.join();
    Drain(stop_);
    if (!started_) return std::nullopt;
    return start_;
  }

 private:
  static void Drain(int fd) {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  }

  TempDir folder_;
  std::string saved_path_;
  int inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  int stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::thread watcher_;
  std::atomic<bool> started_{false};
  Clock::time_point start_;
};

// One TLS WebSocket connection that writes a long message while it takes in whatever comes back,
// from one thread: the echo returns the bytes while they are still being sent, and once its own
// writes found no room it would read no more, nor would a client that only wrote.
class StreamingClient {
 public:
  explicit StreamingClient(int port) : context_(ClientContext()) {
    std::string error;
    const int fd = ConnectTcp("127.0.0.1", port, error);
    if (fd < 0) throw std::runtime_error("no connection: " + error);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ssl_.reset(SSL_new(context_.get()));
    SSL_set_bio(ssl_.get(), BIO_new_socket(fd, BIO_CLOSE), BIO_new_socket(fd, BIO_NOCLOSE));
    if (SSL_connect(ssl_.get()) != 1) throw std::runtime_error("TLS handshake failed");
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE);
    fd_ = fd;
    Send({kUpgrade});
    const auto upgraded = [](const std::string& input) {
      return input.find("\r\n\r\n") != std::string::npos;
    };
    if (!ReadUntil(upgraded, Clock::now() + std::chrono::seconds(10)) ||
        input_.compare(0, 12, "HTTP/1.1 101") != 0) {
      throw std::runtime_error("upgrade refused: " + input_);
    }
    input_.erase(0, input_.find("\r\n\r\n") + 4);
  }

  // Writes `frames` in turn, taking in what arrives meanwhile; returns once the last write has.
  void Send(const std::vector<std::string>& frames) {
    for (const auto& frame : frames) {
      size_t written = 0;
      while (written < frame.size()) {
        const int count =
            SSL_write(ssl_.get(), frame.data() + written,
                      static_cast<int>(std::min<size_t>(frame.size() - written, 1 << 30)));
        if (count > 0) {
          written += static_cast<size_t>(count);
          continue;
        }
        if (!WouldBlock(count) || !ReadAvailable()) {
          throw std::runtime_error("the connection ended while sending");
        }
        Wait(POLLIN | POLLOUT, std::chrono::seconds(1));
      }
    }
  }

  // Reads until `done` holds for what has come since the upgrade. False when the connection ended
  // or `deadline` passed first. `done` is asked again every few milliseconds even when nothing
  // comes, for what it watches besides the connection.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, Clock::time_point deadline) {
    for (;;) {
      if (!ReadAvailable()) return done(input_);
      if (done(input_)) return true;
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      Wait(POLLIN, std::min<Clock::duration>(left, std::chrono::milliseconds(5)));
    }
  }

  const std::string& Received() const { return input_; }

 private:
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }  // and closes the socket
  };

  bool WouldBlock(int result) const {
    const int error = SSL_get_error(ssl_.get(), result);
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
  }

  // Takes in what has arrived without waiting; false once the connection has ended.
  bool ReadAvailable() {
    char buffer[65536];
    for (;;) {
      const int count = SSL_read(ssl_.get(), buffer, sizeof buffer);
      if (count <= 0) return WouldBlock(count);
      input_.append(buffer, static_cast<size_t>(count));
    }
  }

  void Wait(short events, Clock::duration timeout) const {
    pollfd socket{fd_, events, 0};
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    poll(&socket, 1, static_cast<int>(milliseconds));
  }

  Context context_;
  std::unique_ptr<SSL, SslFree> ssl_;
  int fd_ = -1;
  std::string input_;
};

// A 5 MiB /print message as a browser sends a long text message: in 64 KiB masked frames. Its
// document is a PDF as far as the service looks (the mark within its first 1 KiB), filler after.
std::vector<std::string> PrintMessageFrames() {
  constexpr size_t kEncodedSize = 5 * 1024 * 1024;  // a multiple of 4: base64 without padding
  std::string document = "%PDF-1.4\n";
  document.resize(kEncodedSize / 4 * 3, 'x');
  std::string encoded(kEncodedSize + 1, '\0');  // EVP_EncodeBlock ends it with a NUL
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                  reinterpret_cast<const unsigned char*>(document.data()),
                  static_cast<int>(document.size()));
  encoded.pop_back();
  const std::string message =
      R"({"route":"/print","type":"print","data":")" + encoded + R"(","file_type":"pdf"})";
  constexpr size_t kFragment = 64 * 1024;
  std::vector<std::string> frames;
  for (size_t offset = 0; offset < message.size(); offset += kFragment) {
    ws::FrameOptions options;
    options.fin = offset + kFragment >= message.size();
    frames.push_back(ws::MakeFrame(offset == 0 ? ws::kText : ws::kContinuation,
                                   std::string_view(message).substr(offset, kFragment), options));
  }
  return frames;
}

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

// One document through the service, from its first and from its last byte sent to the printer
// command started; or, when nothing was printed, why.
struct PrintTimes {
  double first_byte_ms = 0;
  double last_byte_ms = 0;
  std::string failure;
};

PrintTimes PrintThroughService(int port, PrinterStandIn& printer,
                               const std::vector<std::string>& frames) {
  StreamingClient client(port);
  printer.Watch();
  const auto first_byte = Clock::now();
  client.Send(frames);
  const auto last_byte = Clock::now();
  // The service answers a print only when it fails.
  client.ReadUntil(
      [&](const std::string& input) { return printer.Started() || CompleteFrameSize(input) > 0; },
      last_byte + std::chrono::seconds(30));
  const auto started = printer.StopWatching();
  // The service answers a connection's messages in order: a reply to the print that has not come
  // before the version reply will not come.
  client.Send({kRequestFrame});
  const bool answered = client.ReadUntil(
      [](const std::string& input) {
        const auto messages = ServerMessages(input);
        return !messages.empty() && MessageType(messages.back()) == "version";
      },
      Clock::now() + std::chrono::seconds(10));
  PrintTimes times;
  auto replies = ServerMessages(client.Received());
  if (answered) {
    replies.pop_back();
  } else {
    times.failure = "no answer to a version request after the print. ";
  }
  for (const auto& reply : replies) times.failure += reply + " ";
  if (!started) {
    times.failure += "The printer command did not start.";
  } else if (times.failure.empty()) {
    times.first_byte_ms = Milliseconds(*started - first_byte);
    times.last_byte_ms = Milliseconds(*started - last_byte);
  }
  return times;
}

// The same frames through the echo: from the first byte sent to the last one back.
double EchoCarryMs(int port, const std::vector<std::string>& frames) {
  size_t bytes = 0;
  for (const auto& frame : frames) bytes += frame.size();
  StreamingClient client(port);
  const auto first_byte = Clock::now();
  client.Send(frames);
  const auto all_back = [&](const std::string& input) { return input.size() >= bytes; };
  if (!client.ReadUntil(all_back, Clock::now() + std::chrono::seconds(30))) {
    throw std::runtime_error("the echo did not return every byte");
  }
  return Milliseconds(Clock::now() - first_byte);
}

// The 5 MiB print, `rounds` times through the service and the echo in turn. The service lets a
// document reach the printer every 500 ms at most: its rounds start at least 600 ms apart, so that
// none waits its turn.
void PrintLargeDocument(int service_port, PrinterStandIn& printer, int echo_port, int rounds,
                        std::vector<std::string>& ratios) {
  const auto frames = PrintMessageFrames();
  std::vector<double> first_byte, last_byte, echo;
  std::string failure;
  auto next_print = Clock::now();
  try {
    for (int round = 0; round < rounds; ++round) {
      std::this_thread::sleep_until(next_print);
      const auto times = PrintThroughService(service_port, printer, frames);
      next_print = Clock::now() + std::chrono::milliseconds(600);
      failure = times.failure;
      if (!failure.empty()) break;
      first_byte.push_back(times.first_byte_ms);
      last_byte.push_back(times.last_byte_ms);
      echo.push_back(EchoCarryMs(echo_port, frames));
    }
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!failure.empty()) {
    std::printf("5 MiB /print: %s\n\n", failure.c_str());
    return;
  }
  std::printf("| 5 MiB /print in 64 KiB frames             | median ms |\n");
  std::printf("|-------------------------------------------|----------:|\n");
  std::printf("| service: first byte → printer started     | %9.1f |\n", Median(first_byte));
  std::printf("| service: last byte sent → printer started | %9.1f |\n", Median(last_byte));
  std::printf("| echo: first byte → all bytes back         | %9.1f |\n\n", Median(echo));
  char line[160];
  std::snprintf(line, sizeof line,
                "5 MiB /print: (last byte → printer started) / echo carry %.2f, (first byte → "
                "printer started) / echo carry %.2f",
                Median(last_byte) / Median(echo), Median(first_byte) / Median(echo));
  ratios.emplace_back(line);
}

// The servers under load, in the order of the tables.
constexpr size_t kService = 0, kEcho = 1, kPeer = 2;

void BM_UnderLoad(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  PrinterStandIn printer;
  RunningService service({.configuration = "[sitef]\nprinter=Bench\n"});
  TlsEchoServer echo(service.BaseDir() / "Certificado");
  if (!echo.Running()) {
    state.SkipWithError("The TLS echo server did not start.");
    return;
  }
  NodePeer peer(service.BaseDir() / "Certificado");
  std::vector<Server> servers{{"service", service.Port(), service.Process().pid()},
                              {"echo", echo.Port(), echo.Pid()}};
  if (peer.Running()) {
    servers.push_back({"peer", peer.Port(), peer.Pid()});
  } else {
    std::printf(
        "The Node.js peer is not running (node, or bench/node_peer/node_modules/ws, is "
        "missing): the service and the echo alone.\n");
  }
  const auto duration = LoadTime();
  const int rounds = LoadRounds();
  const auto throughput = [](LoadResult& result) { return result.PerSecond(result.requests); };
  const auto median = [](LoadResult& result) { return result.Percentile(50); };
  const auto p99 = [](LoadResult& result) { return result.Percentile(99); };
  const auto connection_rate = [](LoadResult& result) {
    return result.PerSecond(result.connections);
  };
  for (auto _ : state) {
    if (PartRuns("memory")) PrintIdleConnectionMemory(service);

    std::vector<std::string> ratios;
    char line[160];
    if (PartRuns("requests") || PartRuns("connections")) {
      std::printf(
          "| load            | conns | server  |   req/s | median µs | p99 µs | CPU µs/req "
          "| gen %% | fails |\n");
      std::printf(
          "|-----------------|------:|---------|--------:|----------:|-------:|-----------:"
          "|------:|------:|\n");
    }
    for (const int connections : {1, 8, 32, 128}) {
      if (!PartRuns("requests")) break;
      auto results =
          RunInTurn(servers, LoadGenerator::Mode::kRequests, connections, duration, rounds);
      for (size_t i = 0; i < servers.size(); ++i) {
        PrintLoadRow("/version", connections, servers[i], results[i], results[i].requests);
      }
      auto& service_result = results[kService];
      std::snprintf(line, sizeof line,
                    "/version, %3d connections: median service/echo %.2f, throughput "
                    "service/echo %.2f",
                    connections, median(service_result) / median(results[kEcho]),
                    throughput(service_result) / throughput(results[kEcho]));
      ratios.emplace_back(line);
      if (results.size() <= kPeer) continue;
      std::snprintf(
          line, sizeof line,
          "/version, %3d connections: throughput service/peer %.2f, p99 service/peer %.2f",
          connections, throughput(service_result) / throughput(results[kPeer]),
          p99(service_result) / p99(results[kPeer]));
      ratios.emplace_back(line);
      if (connections > 1) continue;
      std::snprintf(line, sizeof line, ", median service/peer %.2f",
                    median(service_result) / median(results[kPeer]));
      ratios.back() += line;
    }
    for (const int clients : {1, 4}) {
      if (!PartRuns("connections")) break;
      auto results =
          RunInTurn(servers, LoadGenerator::Mode::kConnections, clients, duration, rounds);
      for (size_t i = 0; i < servers.size(); ++i) {
        PrintLoadRow("new connections", clients, servers[i], results[i], results[i].connections);
      }
      for (size_t other = kEcho; other < results.size(); ++other) {
        std::snprintf(line, sizeof line, "new connections, %d at a time: service/%s %.2f", clients,
                      servers[other].name,
                      connection_rate(results[kService]) / connection_rate(results[other]));
        ratios.emplace_back(line);
      }
    }
    if (PartRuns("requests") || PartRuns("connections")) std::printf("\n");
    if (PartRuns("print")) PrintLargeDocument(service.Port(), printer, echo.Port(), rounds, ratios);
    for (const auto& ratio : ratios) std::printf("%s\n", ratio.c_str());
  }
}

BENCHMARK(BM_UnderLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
