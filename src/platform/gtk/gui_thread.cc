#include "platform/gtk/gui_thread.h"

#include <glib.h>

namespace zephrel::gtk {
namespace {

struct Task {
  GuiThread* gui;
  std::function<void()> work;
  bool skip_when_stopped;
};

}  // namespace

GuiThread::GuiThread() : id_(std::this_thread::get_id()) {}

void GuiThread::post(std::function<void()> task) { schedule(std::move(task), false); }

void GuiThread::schedule(std::function<void()> work, bool skip_when_stopped) {
  // An idle source, not g_main_context_invoke: invoke runs the function at once on the calling
  // thread whenever the context is free (before the loop starts, after it ends), which would
  // put GTK calls on a worker thread.
  auto* task = new Task{this, std::move(work), skip_when_stopped};
  ++pending_;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* task = static_cast<Task*>(data);
        if (!(task->skip_when_stopped && task->gui->stopped())) task->work();
        return G_SOURCE_REMOVE;
      },
      task,
      [](gpointer data) {
        auto* task = static_cast<Task*>(data);
        --task->gui->pending_;
        delete task;
      });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

bool GuiThread::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void GuiThread::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  finished_.notify_all();
}

void GuiThread::drain() {
  // Only until our own tasks are done: the web view may keep sources of its own ready forever.
  while (pending_.load() > 0 && g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace zephrel::gtk
