// The folder monitor on Linux: GIO's GFileMonitor (inotify on a local folder). Its signals come
// in the main context of the thread that made it: the program's GUI loop.

#include "core/folder_watch.h"

#include <gio/gio.h>

#include <utility>

#include "platform/gtk/glib_ptr.h"

namespace zephrel {
namespace {

class GioFolderWatch : public FolderWatch {
 public:
  GioFolderWatch(gtk::GObjectPtr<GFileMonitor> monitor, std::function<void(const std::filesystem::path&)> changed)
      : monitor_(std::move(monitor)), changed_(std::move(changed)) {
    handler_ = g_signal_connect(monitor_.get(), "changed", G_CALLBACK(&GioFolderWatch::on_changed), this);
  }
  ~GioFolderWatch() override {
    g_signal_handler_disconnect(monitor_.get(), handler_);
    g_file_monitor_cancel(monitor_.get());
  }

 private:
  static void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer self) {
    auto& watch = *static_cast<GioFolderWatch*>(self);
    // data.json is replaced by a rename: the name it gets is the other file of the event.
    for (GFile* named : {file, other}) {
      if (named == nullptr) continue;
      gtk::GCharPtr name(g_file_get_basename(named));
      if (name) watch.changed_(std::filesystem::path(name.get()));
    }
  }

  gtk::GObjectPtr<GFileMonitor> monitor_;
  std::function<void(const std::filesystem::path&)> changed_;
  gulong handler_ = 0;
};

}  // namespace

std::unique_ptr<FolderWatch> watch_folder(const std::filesystem::path& folder,
                                          std::function<void(const std::filesystem::path& name)> changed) {
  gtk::GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
  GError* error = nullptr;
  // WATCH_MOVES: a rename within the folder is one event naming both files, not a delete and a
  // create that may come apart.
  gtk::GObjectPtr<GFileMonitor> monitor(
      g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
  if (!monitor) {
    if (error != nullptr) g_error_free(error);
    return nullptr;
  }
  return std::make_unique<GioFolderWatch>(std::move(monitor), std::move(changed));
}

}  // namespace zephrel
