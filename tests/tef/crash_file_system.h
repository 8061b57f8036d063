// A file system in memory that keeps apart what the running process sees and what is on disk, so a
// test can stop the "machine" at any step and restart on what survived: a file's data survives
// only once synced, a name (created, renamed or removed) only once its folder is synced, as on a
// journalling file system after a power cut. A file whose name survived without its data comes back
// empty.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_operations.h"
#include "file_search.h"

// Thrown by the step the machine stops at, and by every step after it. It is no std::exception, so
// no "swallow the failure and go on" of the engine catches it: the run ends there.
struct SimulatedCrash {};

class CrashFileSystem final : public platform::FileOperations {
 public:
  // The step (1-based, counting writes, syncs, renames and removes) that stops the machine; 0:
  // never.
  int crash_at = 0;
  // The steps done so far, e.g. "write /tef/a.tef.tmp", "sync /tef/a.tef.tmp".
  std::vector<std::string> steps;
  // Every content ever written under a name (the whole bytes of each Write).
  std::set<std::string> written;

  bool Crashed() const { return crashed_; }

  // When set, every step is also written here (to interleave it with other calls of a test).
  std::vector<std::string>* diario = nullptr;

  // The machine starts again and steps are counted from 0. After a power cut only what was synced
  // is there; after the process was killed, everything the steps before did is (the system's
  // cache survives the process).
  void Restart(bool power_cut = true) {
    if (!power_cut) {
      durable_names_ = names_;
      for (auto& [id, file] : files_) file.durable = file.data;
    }
    names_ = durable_names_;
    for (auto& [id, file] : files_) file.data = file.durable;
    crashed_ = false;
    crash_at = 0;
    steps.clear();
  }

  // A file the test puts on disk as if an earlier run had written and synced it.
  void Put(const std::filesystem::path& path, const std::string& bytes) {
    const int id = next_id_++;
    files_[id] = {bytes, bytes};
    written.insert(bytes);
    names_[path.string()] = id;
    durable_names_[path.string()] = id;
  }
  // The names the process sees, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, id] : names_) names.push_back(name);
    return names;
  }
  // The bytes the process sees in `path`; throws when there is no such file.
  std::string Bytes(const std::filesystem::path& path) const {
    return files_.at(names_.at(path.string())).data;
  }

  void Write(const std::filesystem::path& path, std::string_view bytes,
             platform::FileReaders = platform::FileReaders::kAnyone) override {
    Step("write " + path.string());
    auto found = names_.find(path.string());
    if (found == names_.end()) {
      const int id = next_id_++;
      files_[id] = {};
      found = names_.emplace(path.string(), id).first;
    }
    files_[found->second].data = std::string(bytes);
    written.insert(std::string(bytes));
  }
  void SyncFile(const std::filesystem::path& path) override {
    Step("sync " + path.string());
    File& file = files_.at(Id(path));
    file.durable = file.data;
  }
  void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    Step("rename " + from.string() + " " + to.string());
    const int id = Id(from);
    names_.erase(from.string());
    names_[to.string()] = id;
  }
  void SyncFolder(const std::filesystem::path& folder) override {
    Step("syncdir " + folder.string());
    const auto inFolder = [&](const std::string& name) {
      return std::filesystem::path(name).parent_path() == folder;
    };
    std::erase_if(durable_names_, [&](const auto& entry) { return inFolder(entry.first); });
    for (const auto& [name, id] : names_) {
      if (inFolder(name)) durable_names_[name] = id;
    }
  }
  void Remove(const std::filesystem::path& path) override {
    Step("remove " + path.string());
    names_.erase(path.string());
  }
  bool Exists(const std::filesystem::path& path) override {
    Alive();
    return names_.count(path.string()) > 0;
  }
  std::string Read(const std::filesystem::path& path) override {
    Alive();
    return files_.at(Id(path)).data;
  }
  std::vector<std::filesystem::path> Find(const std::filesystem::path& pattern) override {
    Alive();
    std::vector<std::filesystem::path> found;
    for (const auto& [name, id] : names_) {
      const std::filesystem::path path(name);
      if (path.parent_path() == pattern.parent_path() &&
          platform::MatchesWildcard(pattern.filename().string(), path.filename().string())) {
        found.push_back(path);
      }
    }
    return found;
  }
  // Folders are implied by the names of their files: one exists while a file lies under it.
  std::vector<platform::FolderEntry> List(const std::filesystem::path& folder) override {
    Alive();
    std::map<std::filesystem::path, bool> entries;  // path -> is a folder
    for (const auto& [name, id] : names_) {
      const std::filesystem::path relative = std::filesystem::path(name).lexically_relative(folder);
      if (relative.empty() || *relative.begin() == "..") continue;
      entries[folder / *relative.begin()] = relative.has_parent_path();
    }
    std::vector<platform::FolderEntry> listed;
    for (const auto& [path, is_folder] : entries) listed.push_back({path, is_folder, {}});
    return listed;
  }
  void RemoveEmptyFolder(const std::filesystem::path& folder) override {
    Step("rmdir " + folder.string());
    if (!List(folder).empty()) throw std::runtime_error("Cannot remove " + folder.string());
  }

 private:
  struct File {
    std::string data;     // what the process sees
    std::string durable;  // what is on disk
  };

  void Alive() const {
    if (crashed_) throw SimulatedCrash{};
  }
  void Step(const std::string& step) {
    Alive();
    if (crash_at > 0 && static_cast<int>(steps.size()) + 1 >= crash_at) {
      crashed_ = true;
      throw SimulatedCrash{};
    }
    steps.push_back(step);
    if (diario != nullptr) diario->push_back(step);
  }
  int Id(const std::filesystem::path& path) const {
    const auto found = names_.find(path.string());
    if (found == names_.end()) throw std::runtime_error("Cannot open " + path.string());
    return found->second;
  }

  std::map<int, File> files_;
  std::map<std::string, int> names_;
  std::map<std::string, int> durable_names_;
  int next_id_ = 1;
  bool crashed_ = false;
};
