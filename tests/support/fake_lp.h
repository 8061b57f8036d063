// A fake CUPS `lp` for printing tests: put first on PATH, it records its arguments (one per line)
// in "lp-args.txt" and a copy of the printed file in "lp-file.bin", both in its folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class FakeLp {
 public:
  // Installs the fake in `folder` and puts `folder` first on this process's PATH.
  explicit FakeLp(const std::filesystem::path& folder);
  // Restores PATH.
  ~FakeLp();
  FakeLp(const FakeLp&) = delete;
  FakeLp& operator=(const FakeLp&) = delete;

  // The "PATH=..." entry that gives a child process the fake first.
  std::string PathEntry() const { return "PATH=" + path_; }
  // Blocks until the fake has run (or 20 s have passed); the arguments it got, one per line.
  std::string WaitForArguments() const;
  // The bytes of the file the last run printed.
  std::string PrintedBytes() const;
  bool Ran() const;
  // From now on, each run waits `seconds` before it reads its file.
  void ReadLate(const std::string& seconds) const;
  // What every run printed, whatever order they ran in: each document once, sorted.
  std::vector<std::string> PrintedDocuments() const;

 private:
  std::filesystem::path folder_;
  std::string saved_path_;
  std::string path_;
};
