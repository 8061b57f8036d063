// Starting other programs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The first executable file called `name` in the folders of $PATH.
std::optional<std::filesystem::path> FindProgramOnPath(const std::string& name);

// Starts `program` with `arguments` (each passed as one argument, never through a shell) and does
// not wait for it; the child is reaped in the background when it ends. False when it could not be
// started.
bool StartDetachedProcess(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments);

// This program's arguments after its name, in UTF-8: on Windows they are read from the wide
// command line, since `argv` there holds them in the ANSI code page, which loses characters.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace platform
