#pragma once

// The assembled page: the ledger page with a start-up script put in front of its first "</head>".

#include <filesystem>
#include <string>
#include <string_view>

#include "core/locations.h"

namespace zephrel {

// The start-up script element:
//   <script>window.__SEED=<seed>;window.__APPVER="0.3.0";\n<bridge>\n</script>\n
std::string startup_script(std::string_view seed, std::string_view bridge);

// `page` with `script` inserted immediately before its first "</head>" (exact, lower case);
// unchanged when there is none.
std::string insert_before_head_end(std::string_view page, std::string_view script);

// Reads zephrel.html and bridge.js (strict UTF-8, CR LF and lone CR made LF, a leading BOM kept)
// and the record file through read_json_text, writes APP_DIR/index.html through atomic_write and
// gives its path. Throws when a resource is missing or not UTF-8 (before anything is written) or
// when the write fails (a previous index.html then stays as it was).
std::filesystem::path build_app_html(const Locations& locations);

}  // namespace zephrel
