#include "fake_lp.h"

#include <stdlib.h>

#include <algorithm>

#include "service_process.h"
#include "temp_dir.h"

FakeLp::FakeLp(const std::filesystem::path& folder) : folder_(folder) {
  const auto script = folder / "lp";
  // Writes the copies first and the arguments last, the printed copy and the arguments renamed
  // into place: once a file is there, it is whole. With "lp-delay" in its folder, it waits that
  // long before it reads the file, as a busy spooler may.
  WriteTextFile(script,
                "#!/bin/sh\n"
                "dir=$(dirname \"$0\")\n"
                "[ -f \"$dir/lp-delay\" ] && sleep \"$(cat \"$dir/lp-delay\")\"\n"
                "mkdir -p \"$dir/printed\"\n"
                "cp \"$3\" \"$dir/printed.$$\" 2>/dev/null &&\n"
                "  mv \"$dir/printed.$$\" \"$dir/printed/$(basename \"$3\")\"\n"
                "cp \"$3\" \"$dir/lp-file.bin\" 2>/dev/null\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/lp-args.$$\"\n"
                "mv \"$dir/lp-args.$$\" \"$dir/lp-args.txt\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* path = getenv("PATH");
  saved_path_ = path != nullptr ? path : "";
  path_ = folder.string() + ":" + saved_path_;
  setenv("PATH", path_.c_str(), 1);
}

FakeLp::~FakeLp() { setenv("PATH", saved_path_.c_str(), 1); }

std::string FakeLp::WaitForArguments() const {
  Eventually([&] { return Ran(); });
  return ReadTextFile(folder_ / "lp-args.txt");
}

std::string FakeLp::PrintedBytes() const { return ReadTextFile(folder_ / "lp-file.bin"); }

bool FakeLp::Ran() const { return std::filesystem::exists(folder_ / "lp-args.txt"); }

void FakeLp::ReadLate(const std::string& seconds) const {
  WriteTextFile(folder_ / "lp-delay", seconds);
}

std::vector<std::string> FakeLp::PrintedDocuments() const {
  std::vector<std::string> documents;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "printed", ignored)) {
    documents.push_back(ReadTextFile(entry.path()));
  }
  std::sort(documents.begin(), documents.end());
  return documents;
}
