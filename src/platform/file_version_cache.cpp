#include "file_version_cache.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

struct Remembered {
  FileIdentity identity;
  std::optional<FileVersion> version;
};

// The service asks for two files (its own executable and the TEF library); the bound only keeps a
// stream of distinct paths from growing the map without end.
constexpr size_t kMostFilesRemembered = 32;

std::mutex remembered_mutex;
std::map<std::filesystem::path, Remembered> remembered;

}  // namespace

std::optional<FileVersion> RememberedFileVersion(
    const std::filesystem::path& path, const FileIdentity& identity, bool settled,
    const std::function<std::optional<FileVersion>()>& read) {
  {
    std::lock_guard lock(remembered_mutex);
    const auto found = remembered.find(path);
    if (found != remembered.end() && found->second.identity == identity) {
      return found->second.version;
    }
  }
  // Read without the lock: another thread asking for the same file meanwhile reads it too, and
  // both remember the same answer.
  auto version = read();
  std::lock_guard lock(remembered_mutex);
  if (!settled) {
    remembered.erase(path);
    return version;
  }
  if (remembered.size() >= kMostFilesRemembered && !remembered.contains(path)) remembered.clear();
  remembered[path] = {identity, version};
  return version;
}

}  // namespace platform
