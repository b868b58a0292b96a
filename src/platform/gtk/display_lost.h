#pragma once

// The end of the desktop session as an X client meets it: the display goes away (logout ends the
// X server). GDK then ends the program on the spot (_exit), cutting short a save being written.

#include <functional>

namespace zephrel::gtk {

// For as long as it lives, a lost connection to the X display runs `last_words` (on the thread
// that found the connection gone, usually the GUI thread, whose loop no longer turns) before the
// program ends with status 1, as it would have without. Does nothing on another display backend.
class DisplayLossHandler {
 public:
  explicit DisplayLossHandler(std::function<void()> last_words);
  ~DisplayLossHandler();
  DisplayLossHandler(const DisplayLossHandler&) = delete;
  DisplayLossHandler& operator=(const DisplayLossHandler&) = delete;

 private:
  bool installed_ = false;
};

}  // namespace zephrel::gtk
