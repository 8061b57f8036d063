// The file version our own ELF binaries carry, in a note section that ReadFileVersion finds:
// an ELF note named "Corvane", type 1, whose descriptor is the four 16-bit parts (major, minor,
// release, build) in the file's byte order. Define it once per binary:
//
//   CORVANE_DEFINE_VERSION_NOTE(1, 0, 0, 0)
//
// CMake passes the project version as CORVANE_VERSION_MAJOR... to every target.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kVersionNoteType = 1;

struct VersionNote {
  uint32_t name_size;
  uint32_t descriptor_size;
  uint32_t type;
  char name[8];
  uint16_t version[4];
};

}  // namespace platform

#define CORVANE_DEFINE_VERSION_NOTE(major, minor, release, build)                                \
  extern "C" __attribute__((section(".note.corvane.version"), used, aligned(4)))                 \
  const platform::VersionNote corvane_version_note = {8,                                         \
                                                      8,                                         \
                                                      platform::kVersionNoteType,                \
                                                      {'C', 'o', 'r', 'v', 'a', 'n', 'e', '\0'}, \
                                                      {(major), (minor), (release), (build)}};
