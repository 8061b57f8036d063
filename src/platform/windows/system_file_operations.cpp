#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include "file_operations.h"
#include "win_file.h"

namespace platform {

void SystemFileOperations::Write(const std::filesystem::path& path, std::string_view bytes,
                                 FileReaders readers) {
  // Owner only: full access for the system account and Administrators, nothing inherited from
  // the folder (Program Files lets every user read). A rename keeps the file's own descriptor.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (readers == FileReaders::kOwnerOnly) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr)) {
      ThrowLastError("Cannot create", path);
    }
    // A file already there keeps its own descriptor: start from a new one.
    DeleteFileW(path.c_str());
  }
  struct FreeDescriptor {
    PSECURITY_DESCRIPTOR descriptor;
    ~FreeDescriptor() { LocalFree(descriptor); }
  } free_descriptor{descriptor};
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  WinFile file(OpenRetryingWhileHeld([&] {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, descriptor != nullptr ? &security : nullptr,
                       descriptor != nullptr ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }));
  if (!file.IsOpen()) ThrowLastError("Cannot create", path);
  if (!file.WriteAll(bytes)) ThrowLastError("Cannot write", path);
}

void SystemFileOperations::SyncFile(const std::filesystem::path& path) {
  WinFile file(OpenRetryingWhileHeld([&] {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }));
  if (!file.IsOpen()) ThrowLastError("Cannot open", path);
  if (!FlushFileBuffers(file.get())) ThrowLastError("Cannot sync", path);
}

void SystemFileOperations::Rename(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  // Write-through: the call returns once the new name is on disk.
  if (!RetryWhileFileHeld([&] {
        return MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      })) {
    ThrowLastError("Cannot rename " + from.string() + " to", to);
  }
}

void SystemFileOperations::SyncFolder(const std::filesystem::path& folder) {
  // Windows keeps a folder's entries in its journal and has no call to flush a folder: the
  // write-through rename above is what makes a new name durable. The folder must still be there.
  WinFile handle(CreateFileW(folder.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.IsOpen()) ThrowLastError("Cannot sync", folder);
}

void SystemFileOperations::Remove(const std::filesystem::path& path) {
  RetryWhileFileHeld(
      [&] { return DeleteFileW(path.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND; });
}

void SystemFileOperations::RemoveEmptyFolder(const std::filesystem::path& folder) {
  // An antivirus or an indexer may hold the folder open for a moment.
  if (!RetryWhileFileHeld([&] {
        return RemoveDirectoryW(folder.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND ||
               GetLastError() == ERROR_PATH_NOT_FOUND;
      })) {
    ThrowLastError("Cannot remove", folder);
  }
}

}  // namespace platform
