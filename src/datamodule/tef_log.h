// Where the TEF engine's log goes: fixed once, when the data module is created.
#pragma once

#include <filesystem>

#include "date_time.h"

// The engine's log of the given day under the "Log" folder: "mm-yyyy/TEF-dd-mm-yyyy.log".
std::filesystem::path TefLogRelativePath(platform::TDateTime day,
                                         const platform::RegionalSettings& settings);

// Creates "<base>/Log" and "<base>/Log/mm-yyyy" one level at a time (a folder that cannot be
// created is left to the engine's own log writing to report) and returns
// "<base>/Log/mm-yyyy/TEF-dd-mm-yyyy.log" for the given day.
std::filesystem::path PrepareTefLogPath(const std::filesystem::path& base_dir,
                                        platform::TDateTime today,
                                        const platform::RegionalSettings& settings);
