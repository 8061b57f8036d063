/*
 * Matches file names against a wildcard pattern and lists one folder's matching files. FindFiles
 * splits the pattern into folder and name pattern, walks the folder with error codes rather than
 * exceptions, filters each name through MatchesWildcard, and sorts what it keeps.
 */
#include "file_search.h"

#include <algorithm>
#include <system_error>

namespace platform {

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  // Greedy matching that backtracks only to the last "*": linear in practice, never recursive.
  size_t p = 0, n = 0;
  // `star` is where the last "*" sits and `star_name` where its run began; on a mismatch the star
  // takes one more character. E.g. "a*c" on "abbc" retries after "b", then "bb", until "c"
  // matches.
  size_t star = std::string_view::npos, star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::filesystem::path> FindFiles(const std::filesystem::path& pattern) {
  std::vector<std::filesystem::path> found;
  const std::string name_pattern = pattern.filename().string();
  // A pattern ending in a separator has an empty last component and finds nothing.
  if (name_pattern.empty() || name_pattern == "." || name_pattern == "..") return found;
  const std::filesystem::path folder =
      pattern.has_parent_path() ? pattern.parent_path() : std::filesystem::path(".");
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error), end;
  // A read error ends the walk quietly, keeping any files already found.
  for (; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!MatchesWildcard(name_pattern, name)) continue;
    std::error_code status_error;
    // An entry whose type cannot be read is skipped like a folder.
    if (it->is_directory(status_error) || status_error) continue;
    // Keep the caller's spelling of the folder, as the search pattern gave it.
    found.push_back(pattern.has_parent_path() ? folder / it->path().filename()
                                              : it->path().filename());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace platform
