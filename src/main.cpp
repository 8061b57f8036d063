// Process entry of SvcCorvaneSiTef.
//
//   SvcCorvaneSiTef [--base-dir DIR] [--port N]       serve until stopped: on Linux in the
//                                                     foreground until SIGTERM/SIGINT, SIGUSR1
//                                                     pauses, SIGUSR2 continues; on Windows under
//                                                     the Service Control Manager (or, from a
//                                                     console, until Ctrl+C)
//   SvcCorvaneSiTef -install|/INSTALL [/SILENT]       register the service (Linux: systemd unit)
//   SvcCorvaneSiTef -uninstall|/UNINSTALL [/SILENT]   remove it
//   SvcCorvaneSiTef --certificate|/CERTIFICATE        without a certificate in the base folder,
//                                                     make one for this machine and trust its
//                                                     authority
//   SvcCorvaneSiTef --distrust-certificate|/DISTRUSTCERTIFICATE
//                                                     stop trusting that authority
//   SvcCorvaneSiTef --configure|/CONFIGURE [section.key=value]...
//                                                     write the configuration file, when there is
//                                                     none yet (installers)
//   SvcCorvaneSiTef --browser-policy|/BROWSERPOLICY ORIGINS...
//                                                     let these origins reach this machine without
//                                                     Chrome's and Edge's question (Windows)
//   SvcCorvaneSiTef --remove-browser-policy|/REMOVEBROWSERPOLICY
//                                                     take the origins added so out again
//   SvcCorvaneSiTef --check|/CHECK                    check the installation, one line per check
//   SvcCorvaneSiTef --help|-h|/?                      how to call it
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser_policy.h"
#include "console.h"
#include "dynamic_library.h"
#include "files.h"
#include "first_configuration.h"
#include "folder_lock.h"
#include "installation_check.h"
#include "local_certificate.h"
#include "processes.h"
#include "program_options.h"
#include "service_framework.h"
#include "tls_stream.h"
#include "trust_store.h"
#include "uCorvaneSiTefService.h"
#include "version_note.h"

// The version the version query reports for this executable.
CORVANE_DEFINE_VERSION_NOTE(CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR, CORVANE_VERSION_RELEASE,
                            CORVANE_VERSION_BUILD)

namespace {

// Origins given one an argument or several in one, separated by commas or blanks (as an
// installer's property holds them).
std::vector<std::string> SplitOrigins(const std::vector<std::string>& arguments) {
  std::vector<std::string> origins;
  for (const std::string& argument : arguments) {
    std::string origin;
    for (const char c : argument + ",") {
      if (c == ',' || c == ' ' || c == '\t') {
        if (!origin.empty()) origins.push_back(origin);
        origin.clear();
      } else {
        origin += c;
      }
    }
  }
  return origins;
}

// A command line the program cannot take: said on standard error, with the usage, exit status 2.
int Refuse(const std::string& problem) {
  platform::WriteToStandardError("SvcCorvaneSiTef: " + problem + "\n" + UsageText());
  return 2;
}

// `--check`: the lines on standard output; 1 when one of them FAILs, or when the check itself
// could not be made (why, on standard error).
int Check(const ServiceEnvironment& environment) {
  try {
    const std::vector<CheckLine> lines = CheckInstallation(environment);
    std::string text;
    for (const CheckLine& line : lines) text += FormatCheckLine(line);
    platform::WriteToStandardOutput(text);
    return CheckExitStatus(lines);
  } catch (const std::exception& error) {
    platform::WriteToStandardError(std::string("SvcCorvaneSiTef --check: ") + error.what() + "\n");
    return 1;
  }
}

int Register(TCorvaneSiTefService& service, const ProgramOptions& command_line) {
  const bool silent = command_line.switches.silent;
  try {
    if (command_line.switches.install) {
      platform::InstallService({TCorvaneSiTefService::kServiceName,
                                TCorvaneSiTefService::kDisplayName, platform::ExecutablePath(),
                                command_line.passed_on});
      service.ServiceAfterInstall();
    } else {
      platform::UninstallService(TCorvaneSiTefService::kServiceName);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  if (!silent) {
    std::printf(command_line.switches.install ? "Service installed successfully\n"
                                              : "Service uninstalled successfully\n");
  }
  return 0;
}

// The installers' commands: what was done on standard output, why not on standard error.
int Prepare(const ProgramOptions& command_line) {
  const auto& environment = command_line.environment;
  try {
    std::string done;
    if (command_line.switches.configure) {
      done = WriteFirstConfiguration(environment.base_dir / (environment.executable_name + ".ini"),
                                     command_line.operands);
    } else if (command_line.switches.browser_policy) {
      done =
          std::to_string(platform::AllowLocalNetworkAccess(SplitOrigins(command_line.operands))) +
          " origem(ns) acrescentada(s) a LocalNetworkAccessAllowedForUrls do Chrome e do "
          "Edge.\n";
    } else if (command_line.switches.remove_browser_policy) {
      done = std::to_string(platform::RevokeLocalNetworkAccess()) +
             " origem(ns) retirada(s) de LocalNetworkAccessAllowedForUrls do Chrome e do Edge.\n";
    } else if (command_line.switches.certificate) {
      done = InstallLocalCertificate(environment.base_dir);
    } else {
      done = DistrustLocalCertificate();
    }
    std::fputs(done.c_str(), stdout);
    return 0;
  } catch (const platform::TrustStoreRefused& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 4;
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that only the service thread receives the control signals.
  platform::RestrictLibrarySearch();
  platform::BlockControlSignals();
  platform::ShareAllocatorHeaps();
  StartTlsWithoutConfigurationFile();

  ProgramOptions command_line;
  try {
    // In UTF-8: on Windows `argv` holds the ANSI code page, where a folder named "Automação"
    // would not be the same folder.
    command_line = ParseProgramOptions(platform::ProgramArguments(argc, argv),
                                       platform::ExecutableDirectory());
  } catch (const ProgramOptionError& error) {
    return Refuse(error.what());
  }
  if (command_line.help) {
    platform::WriteToStandardOutput(UsageText());
    return 0;
  }
  const auto& switches = command_line.switches;
  if (switches.check) return Check(command_line.environment);
  if (switches.certificate || switches.distrust_certificate || switches.configure ||
      switches.browser_policy || switches.remove_browser_policy) {
    return Prepare(command_line);
  }

  const bool registering = command_line.switches.install || command_line.switches.uninstall;
  // A service in the foreground shows its log where it runs, a terminal or systemd's journal.
  command_line.environment.log_to_standard_error = !registering && platform::ServesFromConsole();
  // One process per base folder, taken before anything of the service runs: two would recover,
  // confirm and post the same payments.
  std::optional<platform::FolderLock> folder_lock;
  if (!registering) {
    const auto& environment = command_line.environment;
    try {
      folder_lock.emplace(environment.base_dir / (environment.executable_name + ".lock"));
    } catch (const platform::FolderLocked& error) {
      const std::string message = "Outro processo do serviço (pid " +
                                  std::to_string(error.holder_pid) + ") já usa a pasta " +
                                  environment.base_dir.string() + "; este processo termina.";
      // On standard error also where the log does not say it there itself.
      if (!environment.log_to_standard_error) {
        platform::WriteToStandardError(message + "\n");
      }
      WriteServiceLog(environment, message);
      return 3;
    } catch (const std::exception& error) {
      // A folder that cannot hold the lock file cannot hold backups either: the service runs, and
      // each TEF operation says so.
      WriteServiceLog(environment,
                      std::string("Aviso: a pasta não pôde ser reservada: ") + error.what());
    }
  }

  TCorvaneSiTefService service(command_line.environment);
  if (registering) return Register(service, command_line);

  CorvaneSiTefService = &service;
  platform::RunService(TCorvaneSiTefService::kServiceName,
                       [&service](platform::ControlSource& controls) {
                         service.ServiceStart();
                         service.ServiceExecute(controls);
                       });
  CorvaneSiTefService = nullptr;
  return 0;
}
