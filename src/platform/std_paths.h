#pragma once

// The Env's path questions that std::filesystem answers alike on every platform: the POSIX and
// Win32 ports both answer them here, so the two cannot drift apart.

#include <filesystem>
#include <system_error>

namespace zephrel::std_paths {

inline std::error_code absolute(const std::filesystem::path& path, std::filesystem::path& out) {
  std::error_code error;
  out = std::filesystem::absolute(path, error);
  return error;
}

inline std::error_code canonical(const std::filesystem::path& path, std::filesystem::path& out) {
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(path, error);
  if (!error) out = std::filesystem::weakly_canonical(whole, error);
  return error;
}

inline std::error_code same_entry(const std::filesystem::path& a, const std::filesystem::path& b, bool& out) {
  // equivalent() gives false without an error when only one of them is missing.
  std::error_code error;
  if (!std::filesystem::exists(a, error) || !std::filesystem::exists(b, error)) {
    return error ? error : std::make_error_code(std::errc::no_such_file_or_directory);
  }
  out = std::filesystem::equivalent(a, b, error);
  return error;
}

}  // namespace zephrel::std_paths
