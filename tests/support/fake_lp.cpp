#include "fake_lp.h"

#include <stdlib.h>

#include "service_process.h"
#include "temp_dir.h"

FakeLp::FakeLp(const std::filesystem::path& folder) : folder_(folder) {
  const auto script = folder / "lp";
  // Writes the copy first and the arguments last, renamed into place: once the arguments are
  // there, everything is.
  WriteTextFile(script,
                "#!/bin/sh\n"
                "dir=$(dirname \"$0\")\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/lp-args.tmp\"\n"
                "cp \"$3\" \"$dir/lp-file.bin\" 2>/dev/null\n"
                "mv \"$dir/lp-args.tmp\" \"$dir/lp-args.txt\"\n");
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
