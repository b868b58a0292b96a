/*
 * Feeds a std::istream from a file opened through env(). underflow refills a 64 KiB buffer for
 * small reads, while xsgetn serves bulk reads. Both advance the same file, so buffered bytes must
 * be handed out before the file is read again.
 */
#include "core/input_file.h"

#include <algorithm>
#include <cstring>

namespace zephrel {

namespace {
constexpr std::size_t BUFFER_BYTES = std::size_t{64} << 10;
}  // namespace

// The base is constructed before buffer_, so it starts with null; rdbuf then attaches the buffer
// and clears the badbit that null had set.
InputFile::InputFile() : std::istream(nullptr) { rdbuf(&buffer_); }

InputFile::~InputFile() = default;

void InputFile::open(const std::filesystem::path& path, OpenAs as) {
  buffer_.error = env().open_file(path, as, buffer_.file);
  if (buffer_.error) {
    buffer_.file.reset();
    setstate(std::ios::failbit);
  }
}

InputFile::Buffer::int_type InputFile::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!file) return traits_type::eof();
  if (!data) data.reset(new char[BUFFER_BYTES]);
  std::size_t got = 0;
  if ((error = file->read(data.get(), BUFFER_BYTES, got))) {
    // An exception from here is how a streambuf reports a failure: the stream sets badbit.
    throw std::system_error(error, "cannot read the file");
  }
  if (got == 0) return traits_type::eof();
  setg(data.get(), data.get(), data.get() + got);
  return traits_type::to_int_type(*gptr());
}

std::streamsize InputFile::Buffer::xsgetn(char* out, std::streamsize count) {
  std::streamsize done = 0;
  // What is buffered first, then large reads straight into the caller's memory.
  if (gptr() < egptr()) {
    // With 10 bytes buffered and 100 wanted, 10 are copied here and the loop asks the file for 90.
    const std::streamsize buffered = std::min<std::streamsize>(egptr() - gptr(), count);
    std::memcpy(out, gptr(), static_cast<std::size_t>(buffered));
    gbump(static_cast<int>(buffered));
    done = buffered;
  }
  while (done < count && file) {
    std::size_t got = 0;
    if ((error = file->read(out + done, static_cast<std::size_t>(count - done), got))) {
      throw std::system_error(error, "cannot read the file");
    }
    // Only zero bytes mean the end; a short read just goes round again.
    if (got == 0) break;
    done += static_cast<std::streamsize>(got);
  }
  return done;
}

}  // namespace zephrel
