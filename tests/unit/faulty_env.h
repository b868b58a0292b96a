#pragma once

// The platform's operating system with one step made to fail: a write (a full disk), the flush
// of a file, a rename, the flush of a folder, opening a file to read it, a read part way, a
// folder's creation, its listing, a look at what stands at a path, or making a path absolute.
// Everything else goes to the real file system.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/env.h"
#include "unit/forwarding_env.h"

namespace zephrel::testing {

class FaultyEnv : public ForwardingEnv {
 public:
  enum class Step { None, Append, Sync, Close, Rename, SyncFolder, Open, Read, CreateFolder, List, Status, Absolute };

  // Fails `step` with `error` whenever it concerns a path whose file name is `name` (for Rename:
  // the file renamed onto; for SyncFolder, CreateFolder and List: the folder).
  void fail(Step step, std::string name, std::errc error) {
    step_ = step;
    name_ = std::move(name);
    error_ = std::make_error_code(error);
  }
  void heal() { step_ = Step::None; }
  int failures() const { return failures_; }
  // How often a file named `name` was opened to be read.
  int reads_of(const std::string& name) const {
    std::lock_guard hold(mutex_);
    const auto it = reads_.find(name);
    return it == reads_.end() ? 0 : it->second;
  }

  std::error_code open_file(const std::filesystem::path& path, OpenAs as, std::unique_ptr<ReadableFile>& out) override {
    count_read(path);
    if (hits(Step::Open, path)) return error_;
    std::unique_ptr<ReadableFile> file;
    if (std::error_code error = target_.open_file(path, as, file)) return error;
    if (hits(Step::Read, path)) {
      out = std::make_unique<FailingReader>(std::move(file), error_);
    } else {
      out = std::move(file);
    }
    return {};
  }
  std::error_code new_file(const std::filesystem::path& path, std::unique_ptr<WritableFile>& out) override {
    std::unique_ptr<WritableFile> file;
    if (std::error_code error = target_.new_file(path, file)) return error;
    out = std::make_unique<File>(*this, std::move(file), path.filename().string());
    return {};
  }
  std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return hits(Step::Rename, to) ? error_ : target_.rename_file(from, to);
  }
  std::error_code sync_folder(const std::filesystem::path& folder) override {
    return hits(Step::SyncFolder, folder) ? error_ : target_.sync_folder(folder);
  }
  std::error_code status(const std::filesystem::path& path, FileStatus& out) override {
    return hits(Step::Status, path) ? error_ : target_.status(path, out);
  }
  std::error_code create_folder(const std::filesystem::path& path) override {
    return hits(Step::CreateFolder, path) ? error_ : target_.create_folder(path);
  }
  std::error_code list_folder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& names) override {
    return hits(Step::List, folder) ? error_ : target_.list_folder(folder, names);
  }
  std::error_code absolute(const std::filesystem::path& path, std::filesystem::path& out) override {
    return hits(Step::Absolute, path) ? error_ : target_.absolute(path, out);
  }

 private:
  void count_read(const std::filesystem::path& path) {
    std::lock_guard hold(mutex_);
    ++reads_[path.filename().string()];
  }
  // Gives the file's first bytes, then fails: a read that breaks off part way.
  class FailingReader : public ReadableFile {
   public:
    FailingReader(std::unique_ptr<ReadableFile> real, std::error_code error) : real_(std::move(real)), error_(error) {}
    std::error_code read(char* buffer, std::size_t size, std::size_t& got) override {
      if (done_) return error_;
      done_ = true;
      return real_->read(buffer, std::min<std::size_t>(size, 4), got);
    }
    std::uintmax_t size() const override { return real_->size(); }

   private:
    std::unique_ptr<ReadableFile> real_;
    std::error_code error_;
    bool done_ = false;
  };

  class File : public WritableFile {
   public:
    File(FaultyEnv& env, std::unique_ptr<WritableFile> real, std::string name)
        : env_(env), real_(std::move(real)), name_(std::move(name)) {}
    std::error_code append(std::string_view data) override {
      if (env_.hits(Step::Append, name_)) {
        // A full disk takes part of the data before it refuses the rest.
        (void)real_->append(data.substr(0, data.size() / 2));
        return env_.error_;
      }
      return real_->append(data);
    }
    std::error_code sync() override { return env_.hits(Step::Sync, name_) ? env_.error_ : real_->sync(); }
    std::error_code close() override {
      const std::error_code closed = real_->close();
      return env_.hits(Step::Close, name_) ? env_.error_ : closed;
    }

   private:
    FaultyEnv& env_;
    std::unique_ptr<WritableFile> real_;
    std::string name_;
  };

  bool hits(Step step, const std::filesystem::path& path) {
    if (step != step_ || path.filename().string() != name_) return false;
    ++failures_;
    return true;
  }

  Step step_ = Step::None;
  std::string name_;
  std::error_code error_;
  int failures_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, int> reads_;
};

}  // namespace zephrel::testing
