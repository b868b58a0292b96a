#include "core/console.h"

namespace zephrel {

// A POSIX program keeps the terminal's streams it was started with.
void os::use_parent_console() noexcept {}

}  // namespace zephrel
