// The environment that makes the service under test fail to write, through the libraries of
// tests/support/preload.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// `preload` (a library of tests/support/preload) for the service, with the sanitizer's runtime
// allowed not to come first.
inline std::vector<std::string> Preloading(const std::string& preload) {
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" + preload, std::string("ASAN_OPTIONS=") +
                                       (asan_options ? asan_options : "") +
                                       ":verify_asan_link_order=0"};
}

// Writes under `folder` fail with `error` ("EROFS" or "ENOSPC"), only those of the paths holding
// `named` when it is given.
inline std::vector<std::string> FailingWritesUnder(const std::filesystem::path& folder,
                                                   const std::string& error,
                                                   const std::string& named = "") {
  std::vector<std::string> settings = Preloading(FAIL_WRITES_UNDER_LIBRARY);
  settings.push_back("CORVANE_FAIL_WRITES_UNDER=" + folder.string());
  settings.push_back("CORVANE_FAIL_WRITES_ERROR=" + error);
  if (!named.empty()) settings.push_back("CORVANE_FAIL_WRITES_NAMED=" + named);
  return settings;
}
