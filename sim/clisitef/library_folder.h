// The folder the stand-in library was loaded from: scenario files beside it are found there.
#pragma once

#include <string>

namespace clisitef_sim {

// Empty when the system cannot tell.
std::string LibraryFolder();

}  // namespace clisitef_sim
