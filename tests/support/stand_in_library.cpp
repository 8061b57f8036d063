/*
 * Copies a library with one export name hidden by editing bytes in place, so the size and every
 * offset stay as they were.
 */
#include "stand_in_library.h"

#include <stdexcept>
#include <string>

#include "temp_dir.h"

void WriteLibraryWithout(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::string bytes = ReadTextFile(from);
  const std::string name = kHiddenExport;
  size_t found = 0;
  // Searching again from at + 1 reaches every occurrence, and each one is changed.
  for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
    bytes[at + name.size() - 1] = 'z';
    ++found;
  }
  // Nothing is written when the name is absent.
  if (found == 0) throw std::runtime_error(from.string() + " has no " + name);
  WriteTextFile(to, bytes);
}
