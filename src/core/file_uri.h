#pragma once

#include <filesystem>
#include <string>

namespace zephrel {

// The file URI (RFC 8089) of an absolute path: "file://" + the path with "/" separators, every
// byte of its UTF-8 form except unreserved characters and "/" percent-encoded. On Windows a
// drive path becomes file:///C:/dir/file (the drive's colon kept) and a UNC path
// \\server\share\file becomes file://server/share/file.
// A relative path is made absolute against the working directory first.
std::string file_uri(const std::filesystem::path& path);

}  // namespace zephrel
