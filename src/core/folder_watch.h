#pragma once

// A file monitor on one folder: the system tells when an entry in it changes, so a change another
// program made shows at once rather than at the next poll. Each platform implements
// watch_folder (src/platform/gtk/folder_watch.cc, src/platform/win32/folder_watch.cc).

#include <filesystem>
#include <functional>
#include <memory>

namespace zephrel {

// Watching lasts as long as this lives.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
};

// Starts watching the entries directly in `folder`. `changed` is called, on a thread of the
// platform's choosing and possibly several times for one change, with the name of an entry
// that was created, written, renamed (either name) or deleted, or with an empty name when the
// system only says that something in the folder changed. Changes this program makes are told
// too. On a network share a change made by another computer may never be told: a monitor is no
// replacement for looking now and then. Nothing when the folder cannot be watched; never throws
// for a failure of the system.
std::unique_ptr<FolderWatch> watch_folder(const std::filesystem::path& folder,
                                          std::function<void(const std::filesystem::path& name)> changed);

}  // namespace zephrel
