#pragma once

// Where the answers to --help and --version go.

namespace zephrel::os {

// Makes stdout and stderr reach the console of the program that started this one when they
// lead nowhere: a Windows GUI program starts without them, and a console that started it would
// show nothing. A stream already redirected (to a file or a pipe) is kept. Elsewhere nothing.
void use_parent_console() noexcept;

}  // namespace zephrel::os
