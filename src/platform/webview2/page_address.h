#pragma once

// Which file a URI that WebView2 reports names, so that the page the window loaded is known again
// however the web view spells it. Chromium canonicalises file URLs: the drive letter comes back
// in upper case, a UNC server name in lower case, escapes may be spelled differently; and after a
// same-document navigation (a link to "#list") the page's URL and its messages' source carry the
// fragment. Comparing URI texts would drop the page's own calls, or cancel its own load.

#include <optional>
#include <string>
#include <string_view>

namespace zephrel::webview2 {

// The Windows path of the file that the file URI `uri` names, in one spelling: the fragment
// dropped, escapes decoded (as UTF-8), "/" as "\", the drive letter in upper case and a server name
// in lower case. "file:///d:/a%20b/x.html#list" gives "D:\a b\x.html",
// "file://Server/share/x.html" gives "\\server\share\x.html" (an authority "localhost" is the
// local machine). Nothing for anything else: another scheme, a query, a relative or malformed
// URI, an escape that decodes to U+0000 or to no UTF-8.
std::optional<std::string> page_file(std::string_view uri);

// True when `a` and `b` both name a file and it is the same one by page_file. The rest of the path
// keeps its case: a page of another name is another page.
bool same_page(std::string_view a, std::string_view b);

}  // namespace zephrel::webview2
