#pragma once

// The local clock, apart from the file system: the core's operations take it as a function
// (api.h's LocalClock), so tests set the time.

#include <ctime>

namespace zephrel::os {

// The local time now. Throws std::system_error when the clock cannot be read.
std::tm local_time_now();

}  // namespace zephrel::os
