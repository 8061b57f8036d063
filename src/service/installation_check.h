// `SvcCorvaneSiTef --check`: what an installer or a support person on the phone with a shop asks
// of an installation, without starting the service: the base folder read as the service reads it,
// one line per check, each OK, WARN (works, but someone should look) or FAIL (the service cannot
// do its work as it is).
//
// Nothing is written but the probe files that show whether a folder takes files; nothing of the
// TEF library runs but its loading. Safe while the service runs on the same folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "regional_settings.h"
#include "uCorvaneSiTefService.h"

enum class CheckStatus { kOk, kWarn, kFail };

struct CheckLine {
  CheckStatus status = CheckStatus::kOk;
  std::string subject;  // what was checked: "[sitef] pdv_number", "Certificado/server_cert.pem"
  std::string reason;   // what was found and, for WARN and FAIL, what it means
};

// The lines for the installation in `environment`: its base folder, its port, its executable's
// name, its clock (days to a certificate's expiry, the time shown) and its regional settings
// (dates as a Brazilian reads them). In this order: the service; the configuration file and each
// key the service reads, with its effective value; the security settings; the three certificate
// files and the TLS server's view of them; the TEF library; the folders the service writes; the
// backups awaiting recovery; the port; the clock and time zone.
std::vector<CheckLine> CheckInstallation(const ServiceEnvironment& environment);

// The lines for the three files of `base_dir`/Certificado at `now`: each one readable and what it
// holds (names, validity, key type), the key matching the certificate, the certificate issued
// under ca_cert.pem, and whether the TLS server takes them. A certificate past its end or not yet
// valid FAILs; one that ends within 30 days WARNs.
std::vector<CheckLine> CheckCertificates(const std::filesystem::path& base_dir,
                                         std::chrono::system_clock::time_point now,
                                         const platform::RegionalSettings& regional);

// "OK   subject: reason\n" ("WARN ", "FAIL "), the text on one line whatever it holds (control
// characters escaped as in the logs).
std::string FormatCheckLine(const CheckLine& line);
// The exit status of the check command: 1 when a line FAILs, otherwise 0.
int CheckExitStatus(const std::vector<CheckLine>& lines);
