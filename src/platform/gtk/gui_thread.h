#pragma once

// Work handed to the GUI thread from other threads.
//
// GTK and WebKit may only be used on the thread that runs the GUI loop. The call worker and the
// self-test live on threads of their own, so everything they ask of the window travels through
// here: post() for work nobody waits on (replies to the page), call() and await() for work whose
// result the caller needs (dialogs, evaluations, loads).

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace zephrel::gtk {

class GuiThread;

// The outcome of one piece of work awaited from another thread. Finished on the GUI thread,
// possibly long after the work started (a script evaluation finishes in a callback).
template <typename T>
class Completion {
 public:
  explicit Completion(GuiThread& gui) : gui_(gui) {}
  void set_value(T value);
  void set_error(std::exception_ptr error);

 private:
  friend class GuiThread;
  GuiThread& gui_;
  bool done_ = false;
  std::optional<T> value_;
  std::exception_ptr error_;
};

class GuiThread {
 public:
  // The calling thread becomes the GUI thread.
  GuiThread();
  GuiThread(const GuiThread&) = delete;
  GuiThread& operator=(const GuiThread&) = delete;

  bool is_current() const { return std::this_thread::get_id() == id_; }

  // Runs `task` on the GUI thread when its loop next turns. Tasks posted after stop() run at
  // drain(); each runs exactly once either way.
  void post(std::function<void()> task);

  // Runs `start` on the GUI thread and waits until it (or a callback it arranged) finishes the
  // completion. Throws what the work failed with, or std::runtime_error("the window is closed")
  // when the loop stopped first. On the GUI thread itself, `start` runs at once and must finish
  // before it returns.
  template <typename T>
  T await(std::function<void(std::shared_ptr<Completion<T>>)> start);

  // Runs `work` on the GUI thread and gives its result; throws what it throws.
  template <typename F>
  auto call(F work) -> decltype(work());

  // The loop has returned: callers waiting in await() give up, and later ones fail at once.
  void stop();
  bool stopped() const;

  // Runs the tasks still pending (on the GUI thread, after the loop returned), so that what they
  // hold is released on the thread it belongs to.
  void drain();

 private:
  template <typename T>
  friend class Completion;

  // Schedules `task` on the GUI thread's main context. `skip_when_stopped`: work somebody waits
  // for is pointless once the waiter has given up.
  void schedule(std::function<void()> task, bool skip_when_stopped);

  const std::thread::id id_;
  std::atomic<int> pending_{0};  // scheduled tasks not yet run and released
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  bool stopped_ = false;
};

template <typename T>
void Completion<T>::set_value(T value) {
  std::lock_guard lock(gui_.mutex_);
  if (done_) return;
  value_ = std::move(value);
  done_ = true;
  gui_.finished_.notify_all();
}

template <typename T>
void Completion<T>::set_error(std::exception_ptr error) {
  std::lock_guard lock(gui_.mutex_);
  if (done_) return;
  error_ = std::move(error);
  done_ = true;
  gui_.finished_.notify_all();
}

template <typename T>
T GuiThread::await(std::function<void(std::shared_ptr<Completion<T>>)> start) {
  auto completion = std::make_shared<Completion<T>>(*this);
  if (is_current()) {
    start(completion);
    if (!completion->done_) throw std::logic_error("work on the GUI thread cannot wait for the GUI thread");
  } else {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) throw std::runtime_error("the window is closed");
    }
    schedule([start = std::move(start), completion] { start(completion); }, true);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return completion->done_ || stopped_; });
    if (!completion->done_) throw std::runtime_error("the window is closed");
  }
  if (completion->error_) std::rethrow_exception(completion->error_);
  return std::move(*completion->value_);
}

template <typename F>
auto GuiThread::call(F work) -> decltype(work()) {
  using R = decltype(work());
  if constexpr (std::is_void_v<R>) {
    call([&work] {
      work();
      return true;
    });
  } else {
    return await<R>([&work](std::shared_ptr<Completion<R>> completion) {
      try {
        completion->set_value(work());
      } catch (...) {
        completion->set_error(std::current_exception());
      }
    });
  }
}

}  // namespace zephrel::gtk
