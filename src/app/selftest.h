#pragma once

#include "core/shell.h"

namespace zephrel::selftest {

// The self-test: drives the page in `window` by script, writes what the page shows to the result
// file and closes the window. Runs on a worker thread beside the GUI loop. The page's own calls
// reach the command object as in any run; the self-test itself needs only the window.
void run(Window& window);

}  // namespace zephrel::selftest
