/*
 * Writes files through a temporary sibling that is then renamed over the target, removes files,
 * and supplies the real file system behind the FileOperations calls. Every write and removal goes
 * through a FileOperations, so the order of write, optional file sync, rename and folder sync
 * holds for any implementation. WriteFileAtomically uses the process-wide SystemFileOperations.
 */
#include "file_operations.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "file_search.h"
#include "files.h"

namespace platform {
namespace {

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  // A bare file name gives ".", so there is always a folder to sync.
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

namespace {

void WriteThroughTemporary(FileOperations& files, const std::filesystem::path& path,
                           std::string_view bytes, FileReaders readers, bool durably) {
  std::filesystem::path temporary = path;
  // The temporary sits in the target's folder, named by appending ".tmp" (data.json becomes
  // data.json.tmp).
  temporary += ".tmp";
  try {
    files.Write(temporary, bytes, readers);
    if (durably) files.SyncFile(temporary);
    files.Rename(temporary, path);
  } catch (const std::exception&) {
    // On any failure the temporary is removed and the exception is rethrown.
    files.Remove(temporary);
    throw;
  }
  // The folder is synced after the rename, so that the changed directory entry is recorded on disk
  // and not only the file's contents.
  if (durably) files.SyncFolder(FolderOf(path));
}

}  // namespace

void WriteFileDurably(FileOperations& files, const std::filesystem::path& path,
                      std::string_view bytes, FileReaders readers) {
  WriteThroughTemporary(files, path, bytes, readers, true);
}

void WriteFileReplacing(FileOperations& files, const std::filesystem::path& path,
                        std::string_view bytes, FileReaders readers) {
  WriteThroughTemporary(files, path, bytes, readers, false);
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         bool sync_to_disk, FileReaders readers) {
  WriteThroughTemporary(SystemFileOperations::Instance(), path, bytes, readers, sync_to_disk);
}

bool RemoveFileDurably(FileOperations& files, const std::filesystem::path& path) {
  // A file that is already missing counts as removed, and no folder sync is done.
  if (!files.Exists(path)) return true;
  files.Remove(path);
  // Returns false when the file survives Remove; the folder is synced only after a removal that
  // took effect.
  if (files.Exists(path)) return false;
  files.SyncFolder(FolderOf(path));
  return true;
}

// The calls that do not change the disk are the same on every system.
bool SystemFileOperations::Exists(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload turns failures into false instead of throwing. A folder or any other
  // non-regular file also gives false.
  return std::filesystem::is_regular_file(path, error);
}

std::string SystemFileOperations::Read(const std::filesystem::path& path) {
  return ReadWholeFile(path);
}

std::vector<std::filesystem::path> SystemFileOperations::Find(
    const std::filesystem::path& pattern) {
  return FindFiles(pattern);
}

std::vector<FolderEntry> SystemFileOperations::List(const std::filesystem::path& folder) {
  const auto fail = [&](const std::error_code& error) {
    throw std::runtime_error("Cannot list " + folder.string() + ": " + error.message());
  };
  std::error_code error;
  std::vector<FolderEntry> entries;
  std::filesystem::directory_iterator it(folder, error);
  if (error) {
    // A missing folder lists as empty; any other failure throws with the system's message.
    if (error == std::errc::no_such_file_or_directory) return entries;
    fail(error);
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) fail(error);
    FolderEntry entry;
    entry.path = it->path();
    // A symbolic link never counts as a folder, even when it points at one.
    entry.folder = !it->is_symlink(error) && !error && it->is_directory(error);
    if (error) fail(error);
    const auto written = it->last_write_time(error);
    if (error) fail(error);
    entry.last_write = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(written));
    entries.push_back(std::move(entry));
  }
  // An error set by the final increment is checked here, because the body that checks it does not
  // run again.
  if (error) fail(error);
  // Sorted by path, so callers get the same order whatever order the system returns entries in.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
  return entries;
}

SystemFileOperations& SystemFileOperations::Instance() {
  // A function-local static is built once, on the first call, with thread-safe initialization, and
  // every caller shares it.
  static SystemFileOperations instance;
  return instance;
}

}  // namespace platform
