#include "console.h"

#include <cstdio>

namespace platform {
namespace {

void Write(std::FILE* stream, std::string_view text) {
  // One call: stdio locks the stream for it.
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void WriteToStandardOutput(std::string_view text) { Write(stdout, text); }

void WriteToStandardError(std::string_view text) { Write(stderr, text); }

}  // namespace platform
