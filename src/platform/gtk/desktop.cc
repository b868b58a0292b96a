#include "platform/gtk/desktop.h"

#include <gio/gio.h>
#include <signal.h>

#include "platform/gtk/glib_ptr.h"

namespace zephrel::gtk {

namespace {

// The GUI thread blocks SIGTERM, SIGINT and SIGHUP while the window runs, so that the web view's helper
// processes inherit that (gtk_shell.cc); a browser or file manager started from here must not.
// A signal that arrives meanwhile goes to the program's handler as usual.
class CloseSignalsUnblocked {
 public:
  CloseSignalsUnblocked() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_UNBLOCK, &signals, &previous_);
  }
  ~CloseSignalsUnblocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  CloseSignalsUnblocked(const CloseSignalsUnblocked&) = delete;
  CloseSignalsUnblocked& operator=(const CloseSignalsUnblocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

bool launch_default_handler(const std::string& uri, std::string* reason) {
  GError* raw_error = nullptr;
  bool launched = false;
  {
    const CloseSignalsUnblocked unblocked;
    launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error);
  }
  if (launched) return true;
  GErrorPtr error(raw_error);
  if (reason != nullptr) *reason = error ? error->message : "no application handles " + uri;
  return false;
}

}  // namespace zephrel::gtk
