#include "service_framework.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: the tool-help header needs its types.
#include <tlhelp32.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "command_line.h"
#include "wide_text.h"

namespace platform {
namespace {

// Control requests from the Service Control Manager. The manager learns each state the service
// reaches when the service thread comes back for its next request: running after the start or
// a continue, paused after a pause.
class ManagerControlSource final : public ControlSource {
 public:
  explicit ManagerControlSource(SERVICE_STATUS_HANDLE handle) : handle_(handle) {}
  ~ManagerControlSource() { EndStopping(); }

  ServiceControl Wait() override {
    Report(paused_ ? SERVICE_PAUSED : SERVICE_RUNNING);
    const ServiceControl control = requests_.Wait();
    switch (control) {
      case ServiceControl::Stop:
        Report(SERVICE_STOP_PENDING);
        StartStopping();
        break;
      case ServiceControl::Pause:
        if (!paused_) Report(SERVICE_PAUSE_PENDING);
        paused_ = true;
        break;
      case ServiceControl::Continue:
        if (paused_) Report(SERVICE_CONTINUE_PENDING);
        paused_ = false;
        break;
    }
    return control;
  }

  void Push(ServiceControl control) { requests_.Push(control); }

  void Report(DWORD state, DWORD exit_code = NO_ERROR) {
    std::lock_guard lock(report_mutex_);
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
                         state == SERVICE_PAUSE_PENDING || state == SERVICE_CONTINUE_PENDING;
    status.dwControlsAccepted =
        state == SERVICE_START_PENDING || state == SERVICE_STOPPED
            ? 0
            : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_PRESHUTDOWN;
    status.dwWin32ExitCode = exit_code;
    status.dwCheckPoint = pending ? ++check_point_ : 0;
    status.dwWaitHint = pending ? kWaitHintMs : 0;
    SetServiceStatus(handle_, &status);
  }

  // The service stopped (or never ran): no more progress to report.
  void EndStopping() {
    {
      std::lock_guard lock(stopping_mutex_);
      stopped_ = true;
    }
    stopping_changed_.notify_all();
    if (progress_.joinable()) progress_.join();
  }

 private:
  static constexpr DWORD kWaitHintMs = 10000;

  // A stop may wait for a connection inside a call of the TEF library, or for an undo at the TEF
  // network: while it lasts the manager hears, well within each wait hint, that the stop goes on,
  // so it neither takes the service for hung nor, at shutdown, ends it in the middle of an undo.
  void StartStopping() {
    if (progress_.joinable()) return;
    progress_ = std::thread([this] {
      std::unique_lock lock(stopping_mutex_);
      while (!stopping_changed_.wait_for(lock, std::chrono::milliseconds(kWaitHintMs / 3),
                                         [this] { return stopped_; })) {
        Report(SERVICE_STOP_PENDING);
      }
    });
  }

  SERVICE_STATUS_HANDLE handle_;
  QueuedControlSource requests_;
  bool paused_ = false;
  std::mutex report_mutex_;
  DWORD check_point_ = 0;  // guarded by report_mutex_
  std::mutex stopping_mutex_;
  std::condition_variable stopping_changed_;
  bool stopped_ = false;  // guarded by stopping_mutex_
  std::thread progress_;
};

// What the dispatcher's thread needs: the dispatcher takes plain function pointers.
struct ServiceRun {
  std::wstring name;
  const std::function<void(ControlSource&)>* serve = nullptr;
  ManagerControlSource* controls = nullptr;  // set while the service runs
};
ServiceRun g_run;

DWORD WINAPI HandleControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_PRESHUTDOWN:  // at shutdown, early and with time to finish an undo
    case SERVICE_CONTROL_SHUTDOWN:
      g_run.controls->Push(ServiceControl::Stop);
      return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
      g_run.controls->Push(ServiceControl::Pause);
      return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
      g_run.controls->Push(ServiceControl::Continue);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExW(g_run.name.c_str(), HandleControl, nullptr);
  if (handle == nullptr) return;
  ManagerControlSource controls(handle);
  g_run.controls = &controls;
  controls.Report(SERVICE_START_PENDING);
  DWORD exit_code = NO_ERROR;
  try {
    (*g_run.serve)(controls);
  } catch (...) {
    exit_code = ERROR_SERVICE_SPECIFIC_ERROR;
  }
  controls.EndStopping();
  // The manager may end the process as soon as it hears of the stop: nothing may follow.
  controls.Report(SERVICE_STOPPED, exit_code);
}

// A process started from a console: Ctrl+C, Ctrl+Break and closing the console stop it.
QueuedControlSource* g_console_controls = nullptr;

BOOL WINAPI HandleConsoleControl(DWORD) {
  if (g_console_controls == nullptr) return FALSE;
  g_console_controls->Push(ServiceControl::Stop);
  return TRUE;
}

struct ServiceManagerHandle {
  SC_HANDLE handle;
  explicit ServiceManagerHandle(SC_HANDLE h) : handle(h) {}
  ~ServiceManagerHandle() {
    if (handle != nullptr) CloseServiceHandle(handle);
  }
  ServiceManagerHandle(const ServiceManagerHandle&) = delete;
  ServiceManagerHandle& operator=(const ServiceManagerHandle&) = delete;
};

[[noreturn]] void ThrowManagerError(const std::string& what) {
  throw std::runtime_error(what + ": " + SystemErrorText(GetLastError()));
}

// True when the Service Control Manager (services.exe) started this process. The dispatcher would
// say so too, but only after a wait for the manager's pipe where the manager is Wine's (10 s).
bool StartedByServiceManager() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;          // let the dispatcher decide
  std::map<DWORD, std::pair<DWORD, std::wstring>> processes;  // id -> parent, executable
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    processes[entry.th32ProcessID] = {entry.th32ParentProcessID, entry.szExeFile};
  }
  CloseHandle(snapshot);
  const auto self = processes.find(GetCurrentProcessId());
  if (self == processes.end()) return true;
  const auto parent = processes.find(self->second.first);
  return parent != processes.end() &&
         lstrcmpiW(parent->second.second.c_str(), L"services.exe") == 0;
}

}  // namespace

void BlockControlSignals() {}

bool ServesFromConsole() { return !StartedByServiceManager(); }

void RunService(const std::string& name, const std::function<void(ControlSource&)>& serve) {
  g_run.name = Widen(name);
  g_run.serve = &serve;
  SERVICE_TABLE_ENTRYW table[] = {{g_run.name.data(), ServiceMain}, {nullptr, nullptr}};
  if (StartedByServiceManager()) {
    if (StartServiceCtrlDispatcherW(table)) return;
    if (GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      ThrowManagerError("Cannot connect to the Service Control Manager");
    }
  }
  QueuedControlSource controls;
  g_console_controls = &controls;
  SetConsoleCtrlHandler(HandleConsoleControl, TRUE);
  serve(controls);
  SetConsoleCtrlHandler(HandleConsoleControl, FALSE);
  g_console_controls = nullptr;
}

namespace {

// The service's source in the Application event log. Its messages come from netmsg.dll's entry
// 3299, which shows the strings it is given as they are, so that the service needs no message
// file of its own.
constexpr DWORD kPlainTextEvent = 3299;

std::wstring EventSourceKey(const std::string& name) {
  return L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + Widen(name);
}

void AddEventLogSource(const std::string& name) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, EventSourceKey(name).c_str(), 0, nullptr, 0,
                      KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;  // the events then show without their text's frame; nothing else is lost
  }
  const std::wstring file = L"%SystemRoot%\\System32\\netmsg.dll";
  RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                 reinterpret_cast<const BYTE*>(file.c_str()),
                 static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                 sizeof types);
  RegCloseKey(key);
}

}  // namespace

void InstallService(const ServiceRegistration& service) {
  ServiceManagerHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (manager.handle == nullptr) ThrowManagerError("Cannot open the Service Control Manager");
  const std::wstring name = Widen(service.name);
  const std::wstring display_name = Widen(service.display_name);
  // Split back into the same words by the service's C runtime, a folder ending in "\" included.
  const std::wstring command_line = CommandLine(service.executable, service.arguments);
  // No account: the manager's default, the local system.
  ServiceManagerHandle created(
      CreateServiceW(manager.handle, name.c_str(), display_name.c_str(), SERVICE_ALL_ACCESS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                     command_line.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (created.handle == nullptr && GetLastError() == ERROR_SERVICE_EXISTS) {
    // Registered already (by the installer package, or from another folder): brought up to date,
    // so that what only this program sets below is set on it too.
    created.handle = OpenServiceW(manager.handle, name.c_str(), SERVICE_ALL_ACCESS);
    if (created.handle != nullptr &&
        !ChangeServiceConfigW(created.handle, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                              SERVICE_ERROR_NORMAL, command_line.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, display_name.c_str())) {
      ThrowManagerError("Cannot change the service " + service.name);
    }
  }
  if (created.handle == nullptr) ThrowManagerError("Cannot create the service " + service.name);
  // A crash must not leave the shop unable to take card payments: started again after 5 s, twice,
  // then after a minute; the count starts over after a day without failures. Also when the
  // process ends with an error rather than a crash.
  SC_ACTION actions[] = {
      {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 60000}};
  SERVICE_FAILURE_ACTIONSW failure{};
  failure.dwResetPeriod = 24 * 60 * 60;
  failure.cActions = 3;
  failure.lpsaActions = actions;
  ChangeServiceConfig2W(created.handle, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
  SERVICE_FAILURE_ACTIONS_FLAG on_errors{TRUE};
  ChangeServiceConfig2W(created.handle, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &on_errors);
  // At shutdown, three minutes to settle what is pending with the TEF network.
  SERVICE_PRESHUTDOWN_INFO preshutdown{180000};
  ChangeServiceConfig2W(created.handle, SERVICE_CONFIG_PRESHUTDOWN_INFO, &preshutdown);
  AddEventLogSource(service.name);
}

void ReportServiceFailure(const std::string& name, const std::string& text) {
  HANDLE source = RegisterEventSourceW(nullptr, Widen(name).c_str());
  if (source == nullptr) return;
  const std::wstring wide = Widen(text);
  const wchar_t* strings[] = {wide.c_str()};
  ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, kPlainTextEvent, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

void UninstallService(const std::string& name) {
  ServiceManagerHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.handle == nullptr) ThrowManagerError("Cannot open the Service Control Manager");
  ServiceManagerHandle service(OpenServiceW(manager.handle, Widen(name).c_str(),
                                            DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (service.handle == nullptr) ThrowManagerError("Cannot remove the service " + name);
  // Stopped first, as a stop request would: removed while running, it would go on serving, and
  // be ended without its stop by the next restart of the machine.
  SERVICE_STATUS status{};
  if (ControlService(service.handle, SERVICE_CONTROL_STOP, &status)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (status.dwCurrentState != SERVICE_STOPPED &&
           std::chrono::steady_clock::now() < deadline &&
           QueryServiceStatus(service.handle, &status)) {
      Sleep(250);  // the manager has no call that waits for a state
    }
  }
  if (!DeleteService(service.handle)) ThrowManagerError("Cannot remove the service " + name);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, EventSourceKey(name).c_str(), KEY_WOW64_64KEY, 0);
}

bool SetServiceDescription(const std::string& name, const std::string& description) {
  // The 64-bit view: a 32-bit service on 64-bit Windows reaches the manager's own key, not a
  // redirected copy.
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + Widen(name);
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WRITE | KEY_WOW64_64KEY,
                    &handle) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring text = Widen(description);
  const LSTATUS written =
      RegSetValueExW(handle, L"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return written == ERROR_SUCCESS;
}

}  // namespace platform
