/*
 * Holds the process-wide choice of Env and wraps its calls for the core. Each wrapper asks env()
 * anew, so a ScopedEnv affects the calls that start while it is installed. Error codes become
 * exceptions carrying the path, except where a bool or an empty optional tells the caller enough.
 */
#include "core/file_system.h"

#include <atomic>
#include <memory>

#include "core/env.h"

namespace zephrel {
namespace {

// Null while no replacement is installed. Not owned: the atomic protects the pointer, not the
// lifetime of the Env behind it.
std::atomic<Env*> installed{nullptr};

}  // namespace

Env& env() {
  Env* replacement = installed.load();
  return replacement != nullptr ? *replacement : platform_env();
}

// Nested scopes must end in reverse order: with A and then B installed, ending B brings back A,
// and ending A brings back null.
ScopedEnv::ScopedEnv(Env& replacement) : previous_(installed.exchange(&replacement)) {}

ScopedEnv::~ScopedEnv() { installed.store(previous_); }

namespace os {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, std::error_code error) {
  throw std::filesystem::filesystem_error(what, path, error);
}

}  // namespace

// Flushes the file's content but not its entry in the folder; for that the caller follows with
// sync_folder.
void write_new_file_durably(const std::filesystem::path& path, std::string_view data) {
  Env& system = env();
  std::unique_ptr<WritableFile> file;
  if (std::error_code error = system.new_file(path, file)) fail("cannot create file", path, error);
  // From here the file is ours; a failure removes it, so that a full disk does not stay full.
  auto fail_and_remove = [&](const char* what, std::error_code error) {
    // Closed before the removal, because Windows may refuse to delete an open file. The removal's
    // own error is dropped so that the exception reports the first failure.
    file.reset();
    (void)system.remove_file(path);
    fail(what, path, error);
  };
  if (std::error_code error = file->append(data)) fail_and_remove("cannot write file", error);
  if (std::error_code error = file->sync()) fail_and_remove("cannot flush file", error);
  // Closed here, so that a failing close (delayed write errors on some file systems) is seen.
  if (std::error_code error = file->close()) fail_and_remove("cannot close file", error);
}

void sync_folder(const std::filesystem::path& folder) {
  if (std::error_code error = env().sync_folder(folder)) fail("cannot flush folder", folder, error);
}

bool delete_file(const std::filesystem::path& path) { return !env().remove_file(path); }

void rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::error_code error = env().rename_file(from, to)) {
    throw std::filesystem::filesystem_error("cannot rename file", from, to, error);
  }
}

std::filesystem::path program_file() {
  std::filesystem::path program;
  if (std::error_code error = env().program_file(program)) fail("cannot find the program's own file", "", error);
  return program;
}

bool exists(const std::filesystem::path& path) {
  FileStatus status;
  const std::error_code error = env().status(path, status);
  if (!error) return true;
  // Both codes mean that nothing is there, the second for a path like "a.txt/b" where a.txt is a
  // file. Any other error throws, since false would claim the name is free.
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return false;
  fail("cannot look at file", path, error);
}

bool is_folder(const std::filesystem::path& path) {
  FileStatus status;
  return !env().status(path, status) && status.type == FileStatus::Type::kFolder;
}

void create_folder(const std::filesystem::path& folder) {
  if (std::error_code error = env().create_folder(folder)) fail("cannot create directory", folder, error);
}

std::optional<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> names;
  // Names gathered before a failure are dropped, so an empty vector means an empty folder.
  if (env().list_folder(folder, names)) return std::nullopt;
  return names;
}

std::filesystem::path absolute(const std::filesystem::path& path) {
  std::filesystem::path full;
  if (std::error_code error = env().absolute(path, full)) fail("cannot make the path absolute", path, error);
  return full;
}

}  // namespace os
}  // namespace zephrel
