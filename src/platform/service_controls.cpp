// The parts of the service framework that are the same on every system.
#include <cctype>
#include <string_view>

#include "service_framework.h"

namespace platform {
namespace {

// Sizes must match before any byte is read. Each byte goes to std::toupper as unsigned char,
// because a negative char value is undefined for it; so "install" equals "INSTALL".
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The prefix must be followed by at least one character. "/install" and "-Install" match INSTALL,
// while "/", a bare "install" and "--install" do not.
bool IsSwitch(const std::string& argument, const char* name) {
  return argument.size() > 1 && (argument[0] == '/' || argument[0] == '-') &&
         EqualsIgnoringAsciiCase(std::string_view(argument).substr(1), name);
}

}  // namespace

// The lock is released before notify_one, so the woken waiter does not block at once on the mutex
// still held. Each push wakes one waiter.
void QueuedControlSource::Push(ServiceControl control) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(control);
  }
  ready_.notify_one();
}

ServiceControl QueuedControlSource::Wait() {
  std::unique_lock lock(mutex_);
  // The predicate form checks the queue again after every wake-up, so a spurious wake sends the
  // thread back to waiting. Requests come out in the order they were pushed.
  ready_.wait(lock, [this] { return !queue_.empty(); });
  const ServiceControl control = queue_.front();
  queue_.pop_front();
  return control;
}

InstallSwitches ParseInstallSwitches(const std::vector<std::string>& arguments) {
  InstallSwitches switches;
  for (const auto& argument : arguments) ParseInstallSwitch(argument, switches);
  return switches;
}

bool ParseInstallSwitch(const std::string& argument, InstallSwitches& switches) {
  const struct {
    const char* name;
    bool InstallSwitches::*member;
  } kSwitches[] = {
      {"INSTALL", &InstallSwitches::install},
      {"UNINSTALL", &InstallSwitches::uninstall},
      {"SILENT", &InstallSwitches::silent},
      {"CERTIFICATE", &InstallSwitches::certificate},
      {"DISTRUSTCERTIFICATE", &InstallSwitches::distrust_certificate},
      {"CONFIGURE", &InstallSwitches::configure},
      {"BROWSERPOLICY", &InstallSwitches::browser_policy},
      {"REMOVEBROWSERPOLICY", &InstallSwitches::remove_browser_policy},
      {"CHECK", &InstallSwitches::check},
  };
  // The first entry whose whole name matches wins. Names are compared whole, so "/UNINSTALL" never
  // sets install.
  for (const auto& known : kSwitches) {
    if (IsSwitch(argument, known.name)) {
      switches.*known.member = true;
      return true;
    }
  }
  return false;
}

}  // namespace platform
