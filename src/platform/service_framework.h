// The service framework: the system's service manager starts the process as a service, hands it
// control requests (stop, pause, continue) and keeps its registration.
//
// Linux: the process runs in the foreground under systemd, control requests arrive as signals
// (SIGTERM/SIGINT stop, SIGUSR1 pause, SIGUSR2 continue), and the install switches write or
// remove a systemd unit. Windows: the Service Control Manager's dispatcher and control handler,
// and the service's entry in the manager's database and the registry.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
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
// receives them. Nothing to do on Windows.
void BlockControlSignals();

// Linux: control requests from the signals.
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
// optionally with "SILENT" to suppress the confirmation message; and, written the same way, the
// service's own "CERTIFICATE", "DISTRUSTCERTIFICATE", "CONFIGURE", "BROWSERPOLICY",
// "REMOVEBROWSERPOLICY" and "CHECK".
struct InstallSwitches {
  bool install = false;
  bool uninstall = false;
  bool silent = false;
  bool certificate = false;
  bool distrust_certificate = false;
  bool configure = false;
  bool browser_policy = false;
  bool remove_browser_policy = false;
  bool check = false;
};
InstallSwitches ParseInstallSwitches(const std::vector<std::string>& arguments);
// Sets the member `argument` names and returns true; false, with nothing set, when it is none of
// the switches.
bool ParseInstallSwitch(const std::string& argument, InstallSwitches& switches);

// True when the process serves where a person or a journal reads its standard error: on Linux
// always (in the foreground, under systemd or in a terminal); on Windows when it was started from
// a console rather than by the Service Control Manager.
bool ServesFromConsole();

// An own-process service started automatically, under the service manager's default account.
struct ServiceRegistration {
  std::string name;          // service name (Linux: the unit file name without ".service")
  std::string display_name;  // Linux: the first Description= until the description is set
  std::filesystem::path executable;
  std::vector<std::string> arguments;  // passed after the executable when the service starts
};

// Runs the process as the service `name`: `serve` gets the source of the service's control
// requests and runs until it has handled a stop; the service counts as running while `serve`
// waits for a request. Returns when `serve` has returned. Linux: `serve` runs on the calling
// thread with the signals as controls. Windows: on the thread the Service Control Manager starts;
// a process started from a console instead of by the manager runs `serve` on the calling thread
// and takes Ctrl+C, Ctrl+Break and closing the console as a stop.
void RunService(const std::string& name, const std::function<void(ControlSource&)>& serve);

// Registers the service with the service manager (automatic start). Throws std::runtime_error
// with the system's reason.
void InstallService(const ServiceRegistration& service);
// Removes the registration. Throws std::runtime_error with the system's reason; a service that
// is not registered is no error on Linux.
void UninstallService(const std::string& name);
// Gives the registered service its description (Linux: the unit's Description= line; Windows: the
// "Description" value of the service's registry key, in the 64-bit view). False, with nothing
// written, when the service's entry cannot be opened.
bool SetServiceDescription(const std::string& name, const std::string& description);
// Tells the people who look after the machine that the service `name` cannot do its work, where
// they look: Windows: an error in the Application event log, under the service's name as its
// source (registered with the service); Linux: a line on standard error, which systemd's journal
// keeps.
void ReportServiceFailure(const std::string& name, const std::string& text);

// Linux: the systemd units behind the functions above.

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
