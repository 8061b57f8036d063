#include "pdf_printer.h"

#include "processes.h"

namespace platform {

std::optional<std::string> SilentPdfPrinter::MissingPart(const std::filesystem::path&) const {
  if (!FindProgramOnPath("lp")) return std::string("lp não localizado.");
  return std::nullopt;
}

void SilentPdfPrinter::EndEarlierJobs() const {}

void SilentPdfPrinter::Print(const std::string& printer, const std::filesystem::path& file) const {
  if (const auto lp = FindProgramOnPath("lp")) StartDetachedProcess(*lp, {"-d", printer, file});
}

}  // namespace platform
