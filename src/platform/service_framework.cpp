/*
 * Runs the service in the foreground with signals as its controls. main blocks them, and
 * SignalControlSource::Wait takes them one at a time with sigwait. Installing, uninstalling and
 * describing the service write, remove or edit a unit file and its multi-user.target.wants link in
 * one unit folder. After a change in the system's own folder, systemd is asked to re-read its
 * units.
 */
#include "service_framework.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "files.h"

extern char** environ;

namespace platform {
namespace {

// BlockControlSignals and Wait share this one set, so the signals blocked are exactly the ones
// waited for; any other signal keeps its usual action.
sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  return set;
}

std::filesystem::path UnitPath(const std::filesystem::path& unit_dir, const std::string& name) {
  return unit_dir / (name + ".service");
}

std::filesystem::path WantsLink(const std::filesystem::path& unit_dir, const std::string& name) {
  return unit_dir / "multi-user.target.wants" / (name + ".service");
}

// systemd splits ExecStart on blanks and honours double quotes.
std::string QuoteForSystemd(const std::string& word) {
  // A non-empty word with no blank, tab, quote or backslash goes out bare. Anything else is
  // quoted, with quote and backslash escaped: my app becomes "my app", a"b becomes "a\"b", and an
  // empty argument becomes "" instead of vanishing.
  if (word.find_first_of(" \t\"\\") == std::string::npos && !word.empty()) return word;
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void BlockControlSignals() {
  const sigset_t set = ControlSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ServiceControl SignalControlSource::Wait() {
  const sigset_t set = ControlSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    switch (signal) {
      case SIGUSR1:
        return ServiceControl::Pause;
      case SIGUSR2:
        return ServiceControl::Continue;
      // Only SIGTERM and SIGINT remain in the set, so both mean stop.
      default:
        return ServiceControl::Stop;
    }
  }
}

bool ServesFromConsole() { return true; }

void RunService(const std::string&, const std::function<void(ControlSource&)>& serve) {
  SignalControlSource controls;
  serve(controls);
}

void InstallService(const ServiceRegistration& service) {
  const auto unit_dir = SystemdUnitDirectory();
  InstallSystemdUnit(unit_dir, service);
  ReloadSystemdIfSystemFolder(unit_dir);
}

void UninstallService(const std::string& name) {
  const auto unit_dir = SystemdUnitDirectory();
  UninstallSystemdUnit(unit_dir, name);
  ReloadSystemdIfSystemFolder(unit_dir);
}

void ReportServiceFailure(const std::string& name, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", name.c_str(), text.c_str());
}

bool SetServiceDescription(const std::string& name, const std::string& description) {
  const auto unit_dir = SystemdUnitDirectory();
  const bool written = SetSystemdUnitDescription(unit_dir, name, description);
  if (written) ReloadSystemdIfSystemFolder(unit_dir);
  return written;
}

std::filesystem::path SystemdUnitDirectory() {
  const char* configured = std::getenv("CORVANE_SYSTEMD_UNIT_DIR");
  // An unset or empty variable falls back to the system folder, the only folder
  // ReloadSystemdIfSystemFolder acts on.
  return configured != nullptr && configured[0] != '\0' ? configured : "/etc/systemd/system";
}

void InstallSystemdUnit(const std::filesystem::path& unit_dir, const ServiceRegistration& service) {
  std::ostringstream unit;
  unit << "[Unit]\n"
       << "Description=" << service.display_name << "\n"
       << "After=network-online.target\n"
       << "Wants=network-online.target\n\n"
       << "[Service]\n"
       << "Type=simple\n"
       << "ExecStart=" << QuoteForSystemd(service.executable.string());
  for (const auto& argument : service.arguments) unit << ' ' << QuoteForSystemd(argument);
  unit << "\n"
       << "ExecReload=/bin/kill -USR2 $MAINPID\n"
       << "KillSignal=SIGTERM\n"
       << "Restart=on-failure\n\n"
       << "[Install]\n"
       << "WantedBy=multi-user.target\n";
  std::filesystem::create_directories(unit_dir);
  WriteFileAtomically(UnitPath(unit_dir, service.name), unit.str(), true);

  const auto link = WantsLink(unit_dir, service.name);
  std::filesystem::create_directories(link.parent_path());
  std::error_code ignored;
  // Whatever is at the link path is removed first, with errors ignored, because create_symlink
  // fails when the path exists; reinstalling therefore replaces the link.
  std::filesystem::remove(link, ignored);
  std::filesystem::create_symlink(std::filesystem::path("..") / (service.name + ".service"), link);
}

void UninstallSystemdUnit(const std::filesystem::path& unit_dir, const std::string& name) {
  // std::filesystem::remove returns false rather than throwing for a missing path, so removing a
  // service that is not installed succeeds. The link goes first, so it is not left pointing at a
  // removed unit.
  std::filesystem::remove(WantsLink(unit_dir, name));
  std::filesystem::remove(UnitPath(unit_dir, name));
}

bool SetSystemdUnitDescription(const std::filesystem::path& unit_dir, const std::string& name,
                               const std::string& description) {
  const auto path = UnitPath(unit_dir, name);
  try {
    if (!std::filesystem::is_regular_file(path)) return false;
    std::istringstream in(ReadWholeFile(path));
    std::string out, line;
    bool written = false;
    while (std::getline(in, line)) {
      // rfind at position 0 is a prefix test. Only the first Description= line is replaced; later
      // ones and all other lines are copied unchanged, each ending in a newline.
      if (!written && line.rfind("Description=", 0) == 0) {
        line = "Description=" + description;
        written = true;
      }
      out += line + "\n";
    }
    if (!written) return false;
    WriteFileAtomically(path, out, true);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void ReloadSystemdIfSystemFolder(const std::filesystem::path& unit_dir) {
  // The reload happens only for the system folder, and only when /run/systemd/system exists, which
  // means systemd is the running init. A test folder, or a machine without systemd, skips it.
  if (unit_dir != "/etc/systemd/system" || !std::filesystem::exists("/run/systemd/system")) return;
  char program[] = "systemctl";
  char verb[] = "daemon-reload";
  char* argv[] = {program, verb, nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0) {
    int status;
    // waitpid is retried on EINTR, so the child is reaped and daemon-reload has finished before
    // the caller goes on; a failed spawn and the exit status are ignored.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace platform
