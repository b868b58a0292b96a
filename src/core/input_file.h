#pragma once

// A std::istream over a file opened through env() (env.h), for readers that stream: it shares the
// file as the platform layer does (on Windows a save may replace the file while it is read),
// where std::ifstream would lock a concurrent save out on Windows.

#include <filesystem>
#include <istream>
#include <memory>
#include <streambuf>
#include <system_error>

#include "core/env.h"

namespace zephrel {

class InputFile : public std::istream {
 public:
  InputFile();
  ~InputFile() override;

  // Opens `path` (binary) as Env::open_file does. On failure the stream's failbit is set and
  // error() says why.
  void open(const std::filesystem::path& path, OpenAs as = OpenAs::kAnyFile);

  // The file's size when it was opened (Env's ReadableFile::size); 0 when none is open.
  std::uintmax_t size() const { return buffer_.file ? buffer_.file->size() : 0; }

  // Why open() or a read failed; empty when nothing did.
  std::error_code error() const { return buffer_.error; }

 private:
  struct Buffer : std::streambuf {
    std::unique_ptr<ReadableFile> file;
    std::unique_ptr<char[]> data;
    std::error_code error;
    int_type underflow() override;
    std::streamsize xsgetn(char* out, std::streamsize count) override;
  };
  Buffer buffer_;
};

}  // namespace zephrel
