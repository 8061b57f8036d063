#include "files.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <mutex>
#include <stdexcept>
#include <utility>

#include "encoding.h"
#include "wide_text.h"
#include "win_file.h"

namespace platform {

std::filesystem::path Utf8Path(std::string_view utf8) {
  // Text that is not UTF-8 came from a file written in the ANSI code page (an older INI).
  return std::filesystem::path(Widen(IsValidUtf8(utf8) ? std::string(utf8) : FromAnsi(utf8)));
}

std::filesystem::path ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::filesystem::path ExecutableDirectory() { return ExecutablePath().parent_path(); }

bool AppendToFile(const std::filesystem::path& path, std::string_view bytes) noexcept {
  // FILE_APPEND_DATA alone makes every write go to the end of the file in one step on Windows,
  // but not on every implementation of its API (Wine seeks, then writes): the process's own
  // appends also take turns.
  static std::mutex appending;
  std::lock_guard lock(appending);
  WinFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.IsOpen() && file.WriteAll(bytes);
}

FileWriter::FileWriter(const std::filesystem::path& path) : path_(path) {
  const HANDLE handle = OpenRetryingWhileHeld([&] {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  });
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError("Cannot create", path);
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

FileWriter::~FileWriter() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  if (!finished_) DeleteFileW(path_.c_str());
}

void FileWriter::Write(std::string_view bytes) {
  if (handle_ == -1 || !WriteAllTo(reinterpret_cast<HANDLE>(handle_), bytes)) {
    ThrowLastError("Cannot write", path_);
  }
}

void FileWriter::Finish() {
  const HANDLE handle = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
  if (handle == INVALID_HANDLE_VALUE || !CloseHandle(handle)) ThrowLastError("Cannot write", path_);
  finished_ = true;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  WinFile file(CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) ThrowLastError("Cannot read", path);
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      ThrowLastError("Cannot read", path);
    }
    if (got == 0) return content;
    content.append(buffer, got);
  }
}

}  // namespace platform
