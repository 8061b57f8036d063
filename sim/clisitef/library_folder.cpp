#include "library_folder.h"

#include <dlfcn.h>

#include <filesystem>

#include "clisitef.h"

namespace clisitef_sim {

std::string LibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&VerificaPresencaPinPad), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

}  // namespace clisitef_sim
