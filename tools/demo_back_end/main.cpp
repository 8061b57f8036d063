// demo-back-end: the demo sales back end over HTTPS (see demo_back_end.h).
//
//   demo-back-end --cert FILE --key FILE [--port N] [--bind ADDRESS] [--web-root DIR]
//                 [--settings FILE] [--service-url URL] [--public-url URL]
//                 [--decimal-separator C]
//
// --port 0 takes any free port. When it listens it prints "demo-back-end: listening on port N"
// and the page's address; it stops on SIGINT or SIGTERM.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "demo_back_end.h"
#include "integers.h"

namespace {

constexpr const char* kUsage =
    "usage: demo-back-end --cert FILE --key FILE [--port N] [--bind ADDRESS] [--web-root DIR]\n"
    "                     [--settings FILE] [--service-url URL] [--public-url URL]\n"
    "                     [--decimal-separator C]\n"
    "  --port               HTTPS port (default 8444; 0: any free port)\n"
    "  --bind               address to listen on (default 127.0.0.1)\n"
    "  --web-root           folder served as the site (default: the source tree's web/)\n"
    "  --settings           the shop's settings put into session tokens (default: "
    "demo-settings.json of the source tree)\n"
    "  --service-url        the payment service the page connects to (default "
    "wss://localhost:8443/)\n"
    "  --public-url         this server as the service reaches it, the tokens' callback_url\n"
    "                       (default https://localhost:<port>/)\n"
    "  --decimal-separator  of the amounts the service reads (default \",\")\n";

int Fail(const std::string& message) {
  std::cerr << "demo-back-end: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options = {
      {"--port", "8444"},
      {"--bind", "127.0.0.1"},
      {"--web-root", DEMO_WEB_ROOT},
      {"--settings", DEMO_SETTINGS_FILE},
      {"--service-url", "wss://localhost:8443/"},
      {"--public-url", ""},
      {"--decimal-separator", ","},
      {"--cert", ""},
      {"--key", ""},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (options.count(name) == 0 || i + 1 == argc) return Fail("bad option " + name);
    options[name] = argv[++i];
  }
  int port = 0;
  if (!platform::TryParseInteger(options["--port"], port) || port < 0 || port > 65535) {
    return Fail("bad port " + options["--port"]);
  }
  if (options["--cert"].empty() || options["--key"].empty()) {
    return Fail("--cert and --key are required");
  }

  // The signals are taken by a thread of our own, so every server thread inherits them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    httplib::SSLServer server(options["--cert"].c_str(), options["--key"].c_str());
    if (!server.is_valid()) return Fail("cannot use the certificate or the key");
    const std::string& bind = options["--bind"];
    port =
        port == 0 ? server.bind_to_any_port(bind) : (server.bind_to_port(bind, port) ? port : -1);
    if (port < 0) return Fail("cannot listen on " + bind + " port " + options["--port"]);

    DemoBackEndOptions back_end_options{
        .public_url = options["--public-url"].empty()
                          ? "https://localhost:" + std::to_string(port) + "/"
                          : options["--public-url"],
        .service_url = options["--service-url"],
        .decimal_separator = options["--decimal-separator"],
        .web_root = options["--web-root"],
    };
    DemoBackEnd back_end(LoadDemoSettings(options["--settings"]), back_end_options);
    back_end.Register(server);

    std::atomic<bool> stopping = false;
    std::thread stopper([&server, &stop_signals, &stopping] {
      int signal = 0;
      sigwait(&stop_signals, &signal);
      stopping = true;
      server.stop();
    });
    std::cout << "demo-back-end: listening on port " << port << "\n"
              << "demo-back-end: open https://localhost:" << port << "/demo.html" << std::endl;
    const bool ok = server.listen_after_bind();
    // A listen that failed on its own leaves the signal thread waiting: wake it to join it.
    if (!stopping) kill(getpid(), SIGTERM);
    stopper.join();
    return ok ? 0 : 1;
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
}
