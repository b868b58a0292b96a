#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zephrel {

// What goes to the desktop's browser or mail program for `target`, or nothing when it stays
// closed. open_url and the window's navigation lock both follow it.
//  1. The part before the first ":" (the whole text when there is none) must be exactly "http",
//     "https" or "mailto", case counted; nothing is trimmed or lower-cased. So the bare words
//     "http", "https" and "mailto" pass too.
//  2. No control character anywhere: C0 (U+0000..U+001F), DEL and C1 (U+0080..U+009F). A CR or LF
//     would let a link carry extra header lines to a mail program or a command line to a handler.
//  3. A "mailto:" link loses every parameter whose name begins with "attach" (any case, also when
//     percent-encoded): mail programs read attach=, attachment= and the like as files to add, which
//     would let a page mail the user's files away. Parameters are separated by "&" or ";" (mail
//     programs accept both); the others stay as they were, in their order.
// Everything else passes unchanged.
std::optional<std::string> desktop_link(std::string_view target);

}  // namespace zephrel
