#include "core/dispatcher.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/api.h"
#include "core/operations.h"
#include "core/page_calls.h"
#include "core/record_keeper.h"
#include "core/utf8.h"

namespace zephrel {

std::string run_operation(Api& api, std::string_view op, const std::vector<TextArg>& args) {
  for (const Operation& operation : page_operations()) {
    if (operation.name != op) continue;
    if (args.size() != operation.arity) {
      throw std::invalid_argument(std::string(op) + " takes " + std::to_string(operation.arity) +
                                  " argument(s), got " + std::to_string(args.size()));
    }
    return operation.run(api, args);
  }
  throw std::invalid_argument("unknown operation: " + std::string(op));
}

Dispatcher::Dispatcher(Api& api, RecordKeeper& records) : api_(api), records_(records) {}

Dispatcher::~Dispatcher() { finish(); }

std::string Dispatcher::running_call_language() const {
  std::lock_guard lock(mutex_);
  return running_language_;
}

void Dispatcher::start_worker() {
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
}

void Dispatcher::submit_message(std::string message, MessageReply reply) {
  bool queued_it = false;
  {
    std::lock_guard lock(mutex_);
    if (!finishing_) {
      // Whether the page may still call is decided now, as it arrives; only the reading waits for
      // the worker, which keeps the refusal in its place among the replies.
      queue_.push_back(Queued{std::move(message), generation_, accepting_ ? "" : PAGE_RELOADING, std::move(reply)});
      start_worker();
      queued_it = true;
    }
  }
  if (!queued_it) {
    // The worker is gone or going: read here only to name the call in its refusal.
    const std::optional<CallMessage> call = parse_call_message(message);
    reply(call ? std::optional(call->id) : std::nullopt, CallOutcome{false, std::string(WINDOW_CLOSED)});
    return;
  }
  wake_.notify_one();
}

void Dispatcher::page_leaving() {
  std::lock_guard lock(mutex_);
  ++generation_;
  accepting_ = false;
}

void Dispatcher::page_committed() {
  std::lock_guard lock(mutex_);
  accepting_ = true;
}

void Dispatcher::page_lost() {
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    accepting_ = false;
    // Behind the calls the lost page sent, so that the new page's seed holds what they saved. A
    // restore among them loads a page itself; that page's generation then refuses this reload.
    queue_.push_back(Queued{{}, generation_, {}, [](std::optional<std::uint64_t>, CallOutcome) {}, true});
    start_worker();
  }
  wake_.notify_one();
}

void Dispatcher::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_all();
  // The queue is run to its end first: a save the page sent as the window closed must still
  // reach the disk.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void Dispatcher::work() {
  for (;;) {
    Queued queued;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return !queue_.empty() || finishing_; });
      if (queue_.empty()) return;
      queued = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!read(queued)) continue;
    CallOutcome outcome = execute(queued);
    {
      std::lock_guard lock(mutex_);
      running_language_.clear();
    }
    queued.reply(queued.id, std::move(outcome));
  }
}

bool Dispatcher::read(Queued& queued) {
  if (queued.reload) return true;
  std::optional<CallMessage> message = parse_call_message(queued.message);
  std::string().swap(queued.message);  // megabytes, not kept while the call runs
  if (!message) {
    queued.reply(std::nullopt, CallOutcome{false, std::string(MALFORMED_CALL)});
    return false;
  }
  queued.id = message->id;
  const std::string_view refusal = !queued.refusal.empty() ? queued.refusal : !message->call ? MALFORMED_CALL : "";
  if (!refusal.empty()) {
    queued.reply(queued.id, CallOutcome{false, std::string(refusal)});
    return false;
  }
  queued.call = std::move(*message->call);
  return true;
}

CallOutcome Dispatcher::execute(const Queued& queued) {
  {
    // Checked when the call is about to run, not when its reply goes out: a save queued by a page
    // that a restore has replaced must not run at all, or it would write the old records over the
    // restored ones.
    std::lock_guard lock(mutex_);
    if (queued.generation != generation_) return {false, std::string(PAGE_RELOADING)};
    running_language_ = queued.call.lang;
  }
  try {
    if (queued.reload) {
      records_.reload_page();
      return {true, "true"};
    }
    return {true, run_operation(api_, queued.call.op, queued.call.args)};
  } catch (const std::exception& error) {
    const std::string message = utf8::repaired(error.what());
    return {false, message.empty() ? std::string(OPERATION_FAILED) : message};
  } catch (...) {
    return {false, std::string(OPERATION_FAILED)};
  }
}

}  // namespace zephrel
