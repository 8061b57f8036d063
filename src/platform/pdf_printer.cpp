#include "pdf_printer.h"

#include <stdexcept>

#include "processes.h"

namespace platform {

std::optional<std::string> SilentPdfPrinter::MissingPart(const std::filesystem::path&) const {
  if (!FindProgramOnPath("lp")) return std::string("lp não localizado.");
  return std::nullopt;
}

void SilentPdfPrinter::EndEarlierJobs(const std::filesystem::path&) const {}

void SilentPdfPrinter::Print(const std::string& printer, const std::filesystem::path& file) const {
  // lp returns once the job is spooled: the file goes then. The names travel as the shell's
  // positional parameters, never as part of its command text.
  const auto lp = FindProgramOnPath("lp");
  if (!lp || !StartDetachedProcess("/bin/sh", {"-c", "\"$0\" -d \"$1\" \"$2\"; rm -f -- \"$2\"",
                                               lp->string(), printer, file.string()})) {
    throw std::runtime_error("lp não pôde ser iniciado.");
  }
}

}  // namespace platform
