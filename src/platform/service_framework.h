// The service framework on Linux: the process runs in the foreground under systemd, control
// requests arrive as signals (SIGTERM/SIGINT stop, SIGUSR1 pause, SIGUSR2 continue), and the
// install switches write or remove a systemd unit.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class ServiceControl { Stop, Pause, Continue };

// Where the service thread waits for its next control request.
class ControlSource {
 public:
  virtual ~ControlSource() = default;
  // Blocks until a request arrives.
  virtual ServiceControl Wait() = 0;
};

// Blocks the control signals in the calling thread, and so in every thread it starts afterwards:
// call it first thing in main, before any thread exists, so that only SignalControlSource::Wait
// receives them.
void BlockControlSignals();

class SignalControlSource final : public ControlSource {
 public:
  ServiceControl Wait() override;
};

// A control source fed by code: tests, and any caller that stops the service itself.
class QueuedControlSource final : public ControlSource {
 public:
  void Push(ServiceControl control);
  ServiceControl Wait() override;

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ServiceControl> queue_;
};

// The framework's command-line switches: "INSTALL" or "UNINSTALL" after "/" or "-", any case,
// optionally with "SILENT" to suppress the confirmation message.
struct InstallSwitches {
  bool install = false;
  bool uninstall = false;
  bool silent = false;
};
InstallSwitches ParseInstallSwitches(const std::vector<std::string>& arguments);

struct ServiceRegistration {
  std::string name;          // unit file name without ".service"
  std::string display_name;  // first Description= until the after-install step sets the text
  std::filesystem::path executable;
  std::vector<std::string> arguments;  // passed on ExecStart after the executable
};

// Folder of systemd units: $CORVANE_SYSTEMD_UNIT_DIR when set (tests, packaging), else
// /etc/systemd/system.
std::filesystem::path SystemdUnitDirectory();

// Writes "<name>.service" (automatic start: wanted by multi-user.target) and enables it with the
// same link `systemctl enable` makes. Throws std::runtime_error on failure.
void InstallSystemdUnit(const std::filesystem::path& unit_dir, const ServiceRegistration& service);
// Removes the unit and its enabling link; a unit that is not there is not an error.
void UninstallSystemdUnit(const std::filesystem::path& unit_dir, const std::string& name);
// Replaces the Description= line of an existing unit. False (nothing written) when the unit
// does not exist or cannot be rewritten.
bool SetSystemdUnitDescription(const std::filesystem::path& unit_dir, const std::string& name,
                               const std::string& description);
// Asks systemd to re-read its units when the folder is the system's own; ignored otherwise.
void ReloadSystemdIfSystemFolder(const std::filesystem::path& unit_dir);

}  // namespace platform
