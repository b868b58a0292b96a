/*
 * Passes calls on to the Env held in target_, with the arguments as they came, and gives back what
 * it returns. Results written through out parameters go straight from the target to the caller. A
 * subclass overrides the calls it wants to change and reaches the normal behaviour through
 * target_, as FaultyEnv does when its chosen step is not the one being asked for.
 */
#pragma once

// An Env that hands every call to another (the platform's by default): a test double overrides
// only the calls it changes, so a new Env method needs one forwarder here and nowhere else.

#include "core/env.h"

namespace zephrel::testing {

// Forwarding goes one way: when the target calls one of its own methods, that call stays in the
// target and does not come back to an override in a subclass.
class ForwardingEnv : public Env {
 public:
  // The target is held by reference and not owned, so it must outlive this object.
  explicit ForwardingEnv(Env& target = platform_env()) : target_(target) {}

  std::error_code open_file(const std::filesystem::path& path, OpenAs as, std::unique_ptr<ReadableFile>& out) override {
    return target_.open_file(path, as, out);
  }
  std::error_code new_file(const std::filesystem::path& path, std::unique_ptr<WritableFile>& out) override {
    return target_.new_file(path, out);
  }
  std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return target_.rename_file(from, to);
  }
  std::error_code sync_folder(const std::filesystem::path& folder) override { return target_.sync_folder(folder); }
  std::error_code remove_file(const std::filesystem::path& path) override { return target_.remove_file(path); }
  std::error_code program_file(std::filesystem::path& out) override { return target_.program_file(out); }

  std::error_code status(const std::filesystem::path& path, FileStatus& out) override {
    return target_.status(path, out);
  }
  std::error_code create_folder(const std::filesystem::path& path) override { return target_.create_folder(path); }
  std::error_code list_folder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& names) override {
    return target_.list_folder(folder, names);
  }
  std::error_code absolute(const std::filesystem::path& path, std::filesystem::path& out) override {
    return target_.absolute(path, out);
  }
  std::error_code canonical(const std::filesystem::path& path, std::filesystem::path& out) override {
    return target_.canonical(path, out);
  }
  std::error_code same_entry(const std::filesystem::path& a, const std::filesystem::path& b, bool& out) override {
    return target_.same_entry(a, b, out);
  }

  std::error_code create_exclusive(const std::filesystem::path& path, std::string_view data) override {
    return target_.create_exclusive(path, data);
  }
  std::error_code host_name(std::string& out) override { return target_.host_name(out); }
  long process_id() override { return target_.process_id(); }
  bool process_running(long pid) override { return target_.process_running(pid); }

 protected:
  // Protected so that an override can do the real work first and then alter it: FaultyEnv opens a
  // file here and wraps the reader it gets.
  Env& target_;
};

}  // namespace zephrel::testing
