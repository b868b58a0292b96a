#pragma once

#include "core/api.h"
#include "core/shell.h"

namespace zephrel::selftest {

// The self-test: drives the page in `window` by script, writes what the page shows to the result
// file and closes the window. Runs on a worker thread beside the GUI loop; `api` is not used.
void run(Window& window, Api& api);

}  // namespace zephrel::selftest
