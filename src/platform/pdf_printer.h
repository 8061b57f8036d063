// The silent PDF printer: hands a file to the system's printing for a named printer and returns
// without waiting. On Linux it is CUPS's `lp`, found on PATH; on Windows the SumatraPDF viewer
// (SumatraPDF.exe with libmupdf.dll) installed beside the executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

class SilentPdfPrinter {
 public:
  // The message naming the first missing part of the printer, e.g. "lp não localizado.";
  // nothing when it is installed. `program_dir` is where a printer installed beside the
  // executable would lie.
  std::optional<std::string> MissingPart(const std::filesystem::path& program_dir) const;
  // Ends earlier print jobs whose viewer still runs (`lp` returns at once: nothing to end): the
  // viewers started from `program_dir` in this process's session, never a viewer a person opened.
  void EndEarlierJobs(const std::filesystem::path& program_dir) const;
  // Starts printing `file` on `printer`, and removes the file once the printer command has read
  // it; how the printing goes is not reported. Throws std::runtime_error when the printer command
  // cannot be started.
  void Print(const std::string& printer, const std::filesystem::path& file) const;
};

}  // namespace platform
