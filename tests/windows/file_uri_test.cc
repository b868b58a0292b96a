// The file URI of Windows paths: a drive letter as the first segment after an empty authority,
// a UNC server as the authority.

#include "core/file_uri.h"

#include <gtest/gtest.h>

namespace zephrel {
namespace {

// The drive letter keeps its case (z: stays z:) and both separators come out as "/". A literal %
// becomes %25, so that it can't be read as an escape, and a non-ASCII character is escaped byte by
// byte from its UTF-8: U+00E9 gives %C3%A9.
TEST(WindowsFileUriTest, DrivesAndSharesTakeTheirRfc8089Forms) {
  struct Case {
    const wchar_t* path;
    const char* uri;
  } cases[] = {
      {L"C:\\Users\\user\\AppData\\Roaming\\Zephrel\\app\\index.html",
       "file:///C:/Users/user/AppData/Roaming/Zephrel/app/index.html"},
      {L"z:\\tmp\\index.html", "file:///z:/tmp/index.html"},
      {L"C:/mixed\\slashes/index.html", "file:///C:/mixed/slashes/index.html"},
      {L"D:\\my data\\#1%\\index.html", "file:///D:/my%20data/%231%25/index.html"},
      {L"C:\\\u30c7\u30fc\u30bf\\\u00e9.html", "file:///C:/%E3%83%87%E3%83%BC%E3%82%BF/%C3%A9.html"},
      {L"C:\\", "file:///C:/"},
      {L"\\\\server\\share\\Zephrel\\app\\index.html", "file://server/share/Zephrel/app/index.html"},
      {L"\\\\server\\share with space\\\u65e5\u672c", "file://server/share%20with%20space/%E6%97%A5%E6%9C%AC"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_uri(std::filesystem::path(c.path)), c.uri) << c.uri;
}

TEST(WindowsFileUriTest, RelativePathIsMadeAbsoluteOnTheWorkingDrive) {
  const std::string cwd_uri = file_uri(std::filesystem::current_path());
  // Searching back from position 0 can match only at the start, which makes this a prefix test.
  // The prefix fills indexes 0 to 7, so the drive letter is at 8 and its colon at 9.
  ASSERT_EQ(cwd_uri.rfind("file:///", 0), 0u) << cwd_uri;
  EXPECT_EQ(cwd_uri[9], ':') << cwd_uri;  // file:///X:
  // The added "/" fits a working folder below the drive root, as a root's own URI already ends in
  // one.
  EXPECT_EQ(file_uri(std::filesystem::path(L"rel\\app\\index.html")), cwd_uri + "/rel/app/index.html");
}

}  // namespace
}  // namespace zephrel
