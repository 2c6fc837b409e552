// Whether the foreground window belongs to an elevated process (or one this
// program may not even look at): the low-level hooks see no input aimed at such
// a window, so the pet page must not trust them meanwhile.
#pragma once

#include "platform/desktop.hpp"
#include "platform/processes.hpp"

namespace tovik::hooks {

// False with no foreground window, for process 0 and for this process; true
// when the owner cannot be opened or its token reports elevation; false when
// the token cannot be read.
bool is_foreground_elevated(platform::Desktop& desktop, platform::Processes& processes);

}  // namespace tovik::hooks
