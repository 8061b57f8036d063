// File-system operations the system needs beyond std::filesystem.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The path a UTF-8 text names. Paths travel through the system as UTF-8 text (path::string()
// gives UTF-8 on every system the service is built for), but on Windows a path built straight
// from a std::string takes each byte for a character: "Automação" would name "AutomaÃ§Ã£o", a
// folder that does not exist. Every path made from text goes through here; on Windows, text
// that is not UTF-8 is read as Windows-1252.
std::filesystem::path Utf8Path(std::string_view utf8);

// The folder of the running executable.
std::filesystem::path ExecutableDirectory();
// The full path of the running executable.
std::filesystem::path ExecutablePath();

// Appends `bytes` to the file (created when missing) in one write, so lines written by
// concurrent callers never interleave. Returns false on any failure; never throws. On Linux the
// files appended to last stay open for the next lines: a file removed or replaced under its name
// is left at once, one renamed away takes the name's lines for up to kAppendNameRecheck more.
bool AppendToFile(const std::filesystem::path& path, std::string_view bytes) noexcept;
inline constexpr std::chrono::milliseconds kAppendNameRecheck{1000};

// Replaces the file's contents without ever leaving a half-written file under its name: writes a
// temporary file beside it, flushes it, renames it over the target. With `sync_to_disk`, the data
// and the folder entry are forced to disk before returning. Throws std::runtime_error (with the
// path and the system's reason) on failure; the target is then unchanged. A file for its owner
// alone (a private key) can be read by no other user: Linux mode 0600; Windows, only the system
// account and Administrators, whatever the folder grants.
enum class FileReaders { kAnyone, kOwnerOnly };
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         bool sync_to_disk, FileReaders readers = FileReaders::kAnyone);

// A new file written a piece at a time, for contents too large to hold whole (a printed document):
// created empty when constructed, replacing a file of that name; removed again when destroyed
// unless Finish() succeeded. Throws std::runtime_error with the path and the system's reason.
class FileWriter {
 public:
  explicit FileWriter(const std::filesystem::path& path);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void Write(std::string_view bytes);
  // Closes the file, which then stays.
  void Finish();

 private:
  std::filesystem::path path_;
  std::intptr_t handle_;  // the system's: a descriptor, a HANDLE; -1 once closed
  bool finished_ = false;
};

// The whole file as bytes; throws std::runtime_error when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// True when a file can be created in `folder` (made when missing): a probe file is created and
// removed. Otherwise false, with the path and the system's reason in `reason`. A folder on a disk
// remounted read-only fails it; a full disk may pass it (an empty file needs no room), and fails at
// the first write instead.
bool FolderTakesFiles(const std::filesystem::path& folder, std::string& reason) noexcept;

}  // namespace platform
