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

// Makes the threads of this process share a few heaps of the memory allocator instead of each
// taking one of its own, which keeps its freed memory resident after the thread has ended. Call it
// before starting any thread.
void ShareAllocatorHeaps();
// Gives the memory this process has freed, and the allocator keeps for later, back to the system.
void ReturnFreedMemoryToTheSystem();

}  // namespace platform
