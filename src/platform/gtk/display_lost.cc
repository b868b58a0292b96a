#include "platform/gtk/display_lost.h"

// Kept apart: Xlib's headers define macros (None, Status, Bool) that other headers trip over.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <utility>

namespace zephrel::gtk {
namespace {

std::function<void()> last_words;
XIOErrorHandler previous = nullptr;

// Xlib ends the program when this returns, so it never does.
int on_display_lost(Display*) {
  if (last_words) last_words();
  _exit(1);
}

}  // namespace

DisplayLossHandler::DisplayLossHandler(std::function<void()> words) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  last_words = std::move(words);
  previous = XSetIOErrorHandler(on_display_lost);
  installed_ = true;
}

DisplayLossHandler::~DisplayLossHandler() {
  if (!installed_) return;
  XSetIOErrorHandler(previous);
  last_words = nullptr;
}

}  // namespace zephrel::gtk
