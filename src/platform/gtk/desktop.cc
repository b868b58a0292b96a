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

bool is_desktop_link(std::string_view uri) {
  const std::string_view scheme = uri.substr(0, uri.find(':'));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace zephrel::gtk
