// The page the WebView2 window loaded, known again however Chromium spells its URI.

#include "platform/webview2/page_address.h"

#include <gtest/gtest.h>

namespace zephrel::webview2 {
namespace {

constexpr const char* PAGE = "file:///C:/Users/%E5%B1%B1%E7%94%B0/Zephrel/app/index.html";

TEST(PageAddressTest, TheLoadedPageUnderChromiumsSpellings) {
  struct Case {
    const char* given;     // what the window was asked to load
    const char* reported;  // what the web view reports
    bool same;
  } cases[] = {
      {PAGE, PAGE, true},
      // A same-document navigation (the skip link) leaves its fragment on the page's URL.
      {PAGE, "file:///C:/Users/%E5%B1%B1%E7%94%B0/Zephrel/app/index.html#list", true},
      {PAGE, "file:///C:/Users/%E5%B1%B1%E7%94%B0/Zephrel/app/index.html#", true},
      // ZEPHREL_HOME=d:\... : Chromium upper-cases the drive letter.
      {"file:///d:/ledger/app/index.html", "file:///D:/ledger/app/index.html", true},
      {"file:///D:/ledger/app/index.html", "file:///d:/ledger/app/index.html#x", true},
      // A share: Chromium lower-cases the server name.
      {"file://Server/share/Zephrel/app/index.html", "file://server/share/Zephrel/app/index.html", true},
      {"file://SERVER/share/app/index.html", "file://server/share/app/index.html#list", true},
      // Escapes spelled otherwise: lower-case hex, an unreserved character escaped or not.
      {PAGE, "file:///C:/Users/%e5%b1%b1%e7%94%b0/Zephrel/app/index.html", true},
      {"file:///C:/my%20data/~x/app/index.html", "file:///C:/my%20data/%7Ex/app/index.html", true},
      {PAGE, "file:///C:/Users/\xe5\xb1\xb1\xe7\x94\xb0/Zephrel/app/index.html", true},
      {"file:///C:/a/index.html", "file://localhost/C:/a/index.html", true},
      {"file:///C:/a/index.html", "FILE:///c:/a/index.html", true},
      {"file:///C:/a/index.html", "file:///C|/a/index.html", true},
      // Other files, other folders, other servers and shares: another page.
      {PAGE, "file:///C:/Users/%E5%B1%B1%E7%94%B0/Zephrel/app/other.html", false},
      {"file:///C:/a/index.html", "file:///C:/a/INDEX.html", false},
      {"file:///C:/a/index.html", "file:///E:/a/index.html", false},
      {"file://server/share/index.html", "file://server2/share/index.html", false},
      {"file://server/share/index.html", "file:///C:/share/index.html", false},
      {"file:///C:/a/index.html", "file:///C:/a/index.html/", false},
      // A query is another document; other schemes are never the page.
      {"file:///C:/a/index.html", "file:///C:/a/index.html?x", false},
      {"file:///C:/a/index.html", "https://example.com/C:/a/index.html", false},
      {"file:///C:/a/index.html", "about:blank", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_page(c.given, c.reported), c.same) << c.given << " / " << c.reported;
    EXPECT_EQ(same_page(c.reported, c.given), c.same) << c.reported << " / " << c.given;
  }
}

TEST(PageAddressTest, FileOfAUriInOneSpelling) {
  struct Case {
    const char* uri;
    std::optional<std::string> file;
  } cases[] = {
      {"file:///d:/a%20b/x.html#list", "D:\\a b\\x.html"},
      {"file://Server/Share/x.html", "\\\\server\\Share\\x.html"},
      {"file:///C:/", "C:\\"},
      {"file:///C:", "C:\\"},
      {"file:///C:/a%2Fb", "C:\\a\\b"},
      // Not a file URI of a Windows path, or not decodable.
      {"file:///home/user/index.html", std::nullopt},
      {"file:///", std::nullopt},
      {"file://server", std::nullopt},
      {"file:C:/a/index.html", std::nullopt},
      {"file:///C:/a%2", std::nullopt},
      {"file:///C:/a%zz", std::nullopt},
      {"file:///C:/a%00b", std::nullopt},
      {"file:///C:/a%FFb", std::nullopt},
      {"file:///C:x/index.html", std::nullopt},
      {"file://user@server/share/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(page_file(c.uri), c.file) << c.uri;
}

}  // namespace
}  // namespace zephrel::webview2
