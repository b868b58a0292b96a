#include "platform/gtk/desktop.h"

#include <gio/gio.h>

#include "platform/gtk/glib_ptr.h"

namespace zephrel::gtk {

bool launch_default_handler(const std::string& uri, std::string* reason) {
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error)) return true;
  GErrorPtr error(raw_error);
  if (reason != nullptr) *reason = error ? error->message : "no application handles " + uri;
  return false;
}

}  // namespace zephrel::gtk
