#pragma once

// The desktop's default handlers (file manager, browser, mail program), reached through GIO.
// Never gtk_show_uri*: it reports success when nothing handles the URI.

#include <string>

namespace zephrel::gtk {

// Hands `uri` to the desktop's default handler for it without waiting for the handler. Gives
// false, with the desktop's reason in `reason`, when nothing takes it. GUI thread.
bool launch_default_handler(const std::string& uri, std::string* reason);

}  // namespace zephrel::gtk
