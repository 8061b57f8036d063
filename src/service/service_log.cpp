#include "service_log.h"

#include <string>

#include "encoding.h"
#include "uCorvaneSiTefService.h"

std::filesystem::path ServiceLogRelativePath(platform::TDateTime day,
                                             const platform::RegionalSettings& settings) {
  const std::string month =
      platform::UpperFirstCharacter(platform::FormatDateTime("mmmmm-yyyy", day, settings));
  // From UTF-8 explicitly: a plain string would be read in the ANSI code page on Windows.
  return std::filesystem::path(std::u8string(month.begin(), month.end())) /
         (std::string(TCorvaneSiTefService::kServiceName) + " " +
          platform::FormatDateTime("dd-mm-yyyy", day, settings) + ".log");
}
