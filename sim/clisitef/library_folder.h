// The folder the stand-in library was loaded from: scenario files beside it are found there.
#pragma once

#include <string>

namespace clisitef_sim {

// Empty when the system cannot tell.
std::string LibraryFolder();

// Loads the library `name` (a file name without a folder) as a vendor library loads a companion
// of its own, by the system's search order, and returns the file it loaded; empty when it found
// none. It stays loaded. For the tests of where the service lets its library find companions.
std::string LoadCompanionLibrary(const std::string& name);

}  // namespace clisitef_sim
