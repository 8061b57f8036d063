// Shared libraries loaded at run time and the addresses of their exported functions. Loads are
// reference-counted, as the system counts them: each successful LoadDynamicLibrary needs one
// FreeDynamicLibrary before the library is unloaded.
#pragma once

#include <string>

// The calling convention of functions exported by a vendor's 32-bit Windows library (stdcall);
// the plain C convention elsewhere. Function-pointer types of such libraries carry it:
// using TFunc = int(CALLING_CONVENTION*)(const char*);
#if defined(_WIN32)
#define CALLING_CONVENTION __stdcall
#else
#define CALLING_CONVENTION
#endif

namespace platform {

// An opaque handle of a loaded library; null for none.
using LibraryHandle = void*;

// Makes this process look for libraries, and for the libraries they need, only in the system's
// folder, the executable's folder and the folders of the libraries loaded by path: never in the
// current folder or the folders of PATH, where on Windows a planted or older copy would be loaded
// into a service running as SYSTEM. Call it first thing. Nothing on Linux, whose loader never
// looks in the current folder and takes its paths from the environment the service is given.
void RestrictLibrarySearch();

// Loads the library at `path`, or adds one reference when it is loaded already. A path without a
// folder is looked up in the system's search order; the libraries a library loaded by path needs
// are looked for in its folder too. Null when it cannot be loaded (missing, not a
// library, unresolved dependencies); `error`, when given, then receives the system's reason.
LibraryHandle LoadDynamicLibrary(const std::string& path, std::string* error = nullptr);
// The handle of the library at `path` when it is loaded, without adding a reference; null when it
// is not loaded.
LibraryHandle FindLoadedLibrary(const std::string& path);
// Drops one reference; the last one unloads the library, after which every address taken from it
// is invalid. A null handle is ignored.
void FreeDynamicLibrary(LibraryHandle handle);
// The address of the exported function or object `name`; null when the library has none.
void* FindLibrarySymbol(LibraryHandle handle, const char* name);

}  // namespace platform
