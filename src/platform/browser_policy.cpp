#include "browser_policy.h"

namespace platform {

// The browsers on Linux read their policies from JSON files of their own; the package for Linux
// does not write them.
int AllowLocalNetworkAccess(const std::vector<std::string>&) { return 0; }

int RevokeLocalNetworkAccess() { return 0; }

}  // namespace platform
