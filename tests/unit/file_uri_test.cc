/*
 * Checks how file_uri turns a path into a file URI, by a table for the percent-encoding and by a
 * relative path compared with the working folder's own URI.
 */
#include "core/file_uri.h"

#include <gtest/gtest.h>

namespace zephrel {
namespace {

TEST(FileUriTest, EncodesEveryByteButUnreservedAndSlash) {
  // Encoding works on UTF-8 bytes: é is C3 A9 and becomes %C3%A9.
  struct Case {
    const char* path;
    const char* uri;
  } cases[] = {
      {"/home/user/.local/share/Zephrel/app/index.html", "file:///home/user/.local/share/Zephrel/app/index.html"},
      {"/a-b_c.d~e/F0", "file:///a-b_c.d~e/F0"},
      {"/my data/index.html", "file:///my%20data/index.html"},
      {"/x/#?%:@!$&'()*+,;=[]", "file:///x/%23%3F%25%3A%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%5B%5D"},
      {"/x/back\\slash", "file:///x/back%5Cslash"},
      {"/データ/é", "file:///%E3%83%87%E3%83%BC%E3%82%BF/%C3%A9"},
      {"/", "file:///"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_uri(c.path), c.uri) << c.path;
}

TEST(FileUriTest, RelativePathIsMadeAbsoluteAgainstTheWorkingFolder) {
  // Made by file_uri too, so a working folder with characters to encode still matches.
  const std::string cwd_uri = file_uri(std::filesystem::current_path());
  EXPECT_EQ(file_uri("rel/app/index.html"), cwd_uri + "/rel/app/index.html");
}

}  // namespace
}  // namespace zephrel
