#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform {
namespace {

[[noreturn]] void ThrowErrno(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The logs take many short lines in a row (a sale writes over a hundred to the engine's log), and
// opening the file for each line cost more than the line: a path walk, and on a busy disk a wait
// behind the syncs of the backups. The files appended to last stay open, and the lines still go to
// the file the name names. A file removed or replaced under the name (a person clearing the logs)
// has no name left: the held descriptor shows it at the next line, and the name is opened again. A
// file renamed away (a person keeping the logs) keeps its name's lines for up to
// kAppendNameRecheck, until the name is looked up again: looking it up at every line was most of a
// line's cost, after the engine's waits on a cold cache.
class OpenAppends {
 public:
  bool Append(const std::filesystem::path& path, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    const int fd = Descriptor(path);
    return fd >= 0 && WriteAll(fd, bytes);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kKept = 4;
  struct Kept {
    std::filesystem::path path;
    int fd;
    dev_t device;
    ino_t inode;
    Clock::time_point name_checked;
  };

  // True while the held file is still the one its name names, as far as the checks above go.
  static bool StillNamed(Kept& file) {
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || status.st_nlink == 0) return false;
    const auto now = Clock::now();
    if (now - file.name_checked < kAppendNameRecheck) return true;
    file.name_checked = now;
    return ::stat(file.path.c_str(), &status) == 0 && status.st_dev == file.device &&
           status.st_ino == file.inode;
  }

  // The open descriptor of `path`, the most recently used first; -1 when it cannot be opened.
  int Descriptor(const std::filesystem::path& path) {
    auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& file) {
      return file.path.native() == path.native();
    });
    if (found != kept_.end()) {
      if (StillNamed(*found)) {
        std::rotate(kept_.begin(), found, found + 1);
        return kept_.front().fd;
      }
      ::close(found->fd);
      kept_.erase(found);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
      ::close(fd);
      return -1;
    }
    if (kept_.size() == kKept) {
      ::close(kept_.back().fd);
      kept_.pop_back();
    }
    kept_.insert(kept_.begin(), {path, fd, status.st_dev, status.st_ino, Clock::now()});
    return fd;
  }

  std::mutex mutex_;
  std::vector<Kept> kept_;
};

}  // namespace

// A file name is bytes here: UTF-8 by convention, kept as it is whatever it holds.
std::filesystem::path Utf8Path(std::string_view utf8) { return std::filesystem::path(utf8); }

std::filesystem::path ExecutablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::filesystem::path ExecutableDirectory() { return ExecutablePath().parent_path(); }

bool AppendToFile(const std::filesystem::path& path, std::string_view bytes) noexcept {
  // Never destroyed: a thread may still log while the process exits.
  static auto* const files = new OpenAppends;
  try {
    return files->Append(path, bytes);
  } catch (...) {  // no memory for the list of open files
    return false;
  }
}

FileWriter::FileWriter(const std::filesystem::path& path)
    : path_(path), handle_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
  if (handle_ < 0) ThrowErrno("Cannot create", path);
}

FileWriter::~FileWriter() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  if (!finished_) ::unlink(path_.c_str());
}

void FileWriter::Write(std::string_view bytes) {
  if (handle_ < 0 || !WriteAll(static_cast<int>(handle_), bytes)) ThrowErrno("Cannot write", path_);
}

void FileWriter::Finish() {
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  if (fd < 0 || ::close(fd) != 0) ThrowErrno("Cannot write", path_);
  finished_ = true;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ThrowErrno("Cannot read", path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace platform
