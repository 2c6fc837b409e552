// The front-end error log: the pages' uncaught errors and rejected promises, always
// on, in "frontend-errors.log" in the data folder, one line per report stamped with
// the wall clock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/file_services.hpp"
#include "support/result.hpp"

namespace tovik::core {

inline constexpr std::string_view kFrontendErrorLogFileName = "frontend-errors.log";
// Longest message kept, in Unicode scalar values.
inline constexpr std::size_t kFrontendErrorMaxChars = 1500;

// The body of the command `log_frontend_error`: appends "[{unix ms}] {msg}\n" to
// `base_dir`/data/frontend-errors.log. The data folder is not created here; every
// failure only loses the line, and the answer is null in every case.
Result<std::nullptr_t> log_frontend_error(
    const std::filesystem::path& base_dir, std::string_view msg,
    platform::Clock& clock = platform::default_clock(),
    platform::FileServices& files = platform::default_file_services());

}  // namespace tovik::core
