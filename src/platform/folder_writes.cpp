// Whether a folder takes new files, through the same calls the backups are written with.
#include "file_operations.h"
#include "files.h"
#include "guid.h"

namespace platform {

bool FolderTakesFiles(const std::filesystem::path& folder, std::string& reason) noexcept {
  try {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      reason = folder.string() + ": " + error.message();
      return false;
    }
    // A name no other file has: two checks at once never share one.
    const std::filesystem::path probe = folder / (".gravacao-" + NewGuidText() + ".tmp");
    FileOperations& files = SystemFileOperations::Instance();
    files.Write(probe, "");
    files.Remove(probe);
    return true;
  } catch (const std::exception& failure) {
    reason = failure.what();
    return false;
  }
}

}  // namespace platform
