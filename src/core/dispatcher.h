#pragma once

// The call dispatcher: takes the page's calls from the window shell and runs them on the command
// object, one at a time, in the order they arrived.
//
// Threads. One worker thread, started by the first submit_message() and joined by finish(), reads
// each call's message and runs every call to its end. Started there rather than at construction so
// that it is made by the thread that submits (the shell's GUI thread, inside its loop) and takes on
// that thread's settings, the signals it blocks among them. A call that shows a dialog therefore
// holds back the calls behind it, which is what keeps two saves, or a save and a restore, from
// overlapping. The shell's GUI thread only submits and never waits for a call.
//
// The page-generation rule. A restore (pick_backup) replaces the page while the calls that page
// sent may still be queued; a save among them would write the replaced page's records over the
// restored ones. So the page being replaced is retired: its calls that have not started, and calls
// that arrive before the new page commits, are refused with "the page is being reloaded" and never
// run. A page whose web process died is lost rather than replaced: the calls it sent still run,
// and the page is loaded anew after them (page_lost), under the same rule from then on.
//
// The lookup. A call names its operation exactly (case counted) and passes exactly the arguments
// the operations table (operations.h) gives it; anything else is a failed call.
//
// Failed calls carry a message: what the operation threw (made valid UTF-8), "the operation
// failed" for a failure without a message, "the page is being reloaded", "the window is closed"
// for a call that arrives after finish(), and "malformed call" for a message that was not a call.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/call_handler.h"

namespace zephrel {

class Api;
class RecordKeeper;

inline constexpr std::string_view PAGE_RELOADING = "the page is being reloaded";
inline constexpr std::string_view WINDOW_CLOSED = "the window is closed";
inline constexpr std::string_view MALFORMED_CALL = "malformed call";
inline constexpr std::string_view OPERATION_FAILED = "the operation failed";

// Runs the operation named `op` on `api` with `args` as the page sent them and gives its result as
// JSON text. Throws std::invalid_argument for an unknown name or a missing or extra argument, and
// passes on whatever the operation throws.
std::string run_operation(Api& api, std::string_view op, const std::vector<TextArg>& args);

class Dispatcher : public CallHandler {
 public:
  // Calls are refused until the first page_committed(). A lost page is loaded anew by `records`.
  Dispatcher(Api& api, RecordKeeper& records);
  // finish(), if the shell has not called it.
  ~Dispatcher() override;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void submit_message(std::string message, MessageReply reply) override;
  void page_leaving() override;
  void page_committed() override;
  void page_lost() override;
  void finish() override;
  std::string running_call_language() const override;

 private:
  struct Queued {
    std::string message;           // the call as it arrived, read on the worker
    std::uint64_t generation = 0;  // of the page that sent it
    std::string_view refusal = {};  // refused at its arrival, answered once read
    MessageReply reply;
    bool reload = false;  // no call: assemble the page anew and load it (page_lost)
    // Once read:
    std::optional<std::uint64_t> id = {};
    PageCall call = {};
  };

  void start_worker();
  void work();
  // Reads a queued message into its id and call; false when it was answered instead.
  static bool read(Queued& queued);
  CallOutcome execute(const Queued& queued);

  Api& api_;
  RecordKeeper& records_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Queued> queue_;
  std::uint64_t generation_ = 0;  // bumped by page_leaving()
  bool accepting_ = false;        // between a page's commit and the next page_leaving()
  bool finishing_ = false;
  std::string running_language_;  // of the call the worker runs
  std::thread worker_;
};

}  // namespace zephrel
