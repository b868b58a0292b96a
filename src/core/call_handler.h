#pragma once

// What the window shell hands the page's calls to. The core implements it (dispatcher.h) and reads
// and writes the calls' messages (page_calls.h); a shell only carries them in and out, and tells
// the handler when its page is replaced.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephrel {

// An argument as the page passed it: its text, or nothing when it was not a string.
using TextArg = std::optional<std::string>;

// One call as the page made it: the operation's name and the arguments in the order given (as
// many as the page passed, so that a missing or extra one is seen).
struct PageCall {
  std::string op;
  std::vector<TextArg> args;
  // The page's <html lang> when it made the call ("ja", "en-US"; empty when unknown): the
  // language of the call's dialogs and messages.
  std::string lang = {};
};

// How a call ended. `ok`: `text` is the result as JSON text. Otherwise the call failed and `text`
// is the message the page's promise rejects with: valid UTF-8, never empty.
struct CallOutcome {
  bool ok = false;
  std::string text;
};

class CallHandler {
 public:
  // Called exactly once per call with the id its message carried (nothing when it carried none:
  // then no reply message can name the call) and its outcome, on whichever thread finished the
  // call (never while a lock of the handler is held). A shell moves it to its GUI thread itself.
  using MessageReply = std::function<void(std::optional<std::uint64_t> id, CallOutcome)>;

  virtual ~CallHandler() = default;

  // A call from the window's current page, as the message the transport received (page_calls.h),
  // unread. Returns at once. The call takes its place in the arrival order and is read off the
  // calling thread (a save's message is megabytes); then it runs, or is refused by the rules as
  // they stood at its arrival, and `reply` gets the outcome. A message that is no call is refused
  // as malformed. Refusals, too, are answered in their turn, behind the calls that came first
  // (once the handler is finished, at once).
  virtual void submit_message(std::string message, MessageReply reply) = 0;

  // The window is about to load another page in place of the current one. Calls the current page
  // sent that have not started, and calls that arrive before page_committed(), are refused.
  virtual void page_leaving() = 0;

  // The window's page ended without being replaced or closed (its web process died). Nothing more
  // comes from it; what it sent before still runs, since each call is a whole change the user
  // made. After those, the page is assembled anew from the record file and loaded (RecordKeeper::reload_page),
  // so it starts from what they saved; until it commits, calls are refused as for a reload.
  virtual void page_lost() = 0;

  // The window's page (the first one, or the one that replaced a page) has committed; its calls
  // are taken from now on.
  virtual void page_committed() = 0;

  // The window is gone: takes no more calls, and returns once every call taken so far has run to
  // its end and replied.
  virtual void finish() = 0;

  // The language the page sent with the call now running (PageCall::lang); empty when no call
  // runs or the page sent none. A window's dialogs and messages speak it (Window::language).
  virtual std::string running_call_language() const = 0;
};

}  // namespace zephrel
