// Where the service log of a day lies.
#pragma once

#include <filesystem>

#include "date_time.h"

// The service log of the given day under the "Log" folder: a folder per month named by the
// month's long name, its first character upper-cased, and the year ("Dezembro-2026"), holding a
// file per day: "Dezembro-2026/CorvaneSiTefService 09-12-2026.log".
std::filesystem::path ServiceLogRelativePath(platform::TDateTime day,
                                             const platform::RegionalSettings& settings);
