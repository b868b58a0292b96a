#include "core/page_assembly.h"

#include <stdexcept>

#include "core/atomic_write.h"
#include "core/constants.h"
#include "core/file_bytes.h"
#include "core/record_reader.h"
#include "core/utf8.h"

namespace zephrel {

namespace {

// A resource as text: strictly UTF-8, every CR LF and lone CR made LF. A leading BOM is part
// of the page and stays.
std::string read_resource(const Locations& locations, std::string_view name) {
  const std::filesystem::path path = res(locations, name);
  std::string bytes = read_file_bytes(path);
  if (!utf8::is_valid(bytes)) {
    throw std::runtime_error("resource is not valid UTF-8: " + path.string());
  }
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      text += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text += bytes[i];
    }
  }
  return text;
}

constexpr std::string_view kScriptHead = "<script>window.__SEED=";

// Where the start-up script goes: the first "</head>", exactly so; npos when there is none.
std::size_t head_end(std::string_view page) { return page.find("</head>"); }

// The start-up script after its seed.
void append_script_tail(std::string& out, std::string_view bridge) {
  out += ";window.__APPVER=\"";
  out += VERSION;
  out += "\";\n";
  out += bridge;
  out += "\n</script>\n";
}

}  // namespace

std::string startup_script(std::string_view seed, std::string_view bridge) {
  std::string script;
  script.reserve(seed.size() + bridge.size() + 64);
  script += kScriptHead;
  script += seed;
  append_script_tail(script, bridge);
  return script;
}

std::string insert_before_head_end(std::string_view page, std::string_view script) {
  const std::size_t at = head_end(page);
  if (at == std::string_view::npos) return std::string(page);
  std::string out;
  out.reserve(page.size() + script.size());
  out += page.substr(0, at);
  out += script;
  out += page.substr(at);
  return out;
}

std::filesystem::path build_app_html(const Locations& locations) {
  // Both resources are read and checked before anything is created, so a broken installation
  // leaves the data folder as it was.
  const std::string page = read_resource(locations, "zephrel.html");
  const std::string bridge = read_resource(locations, "bridge.js");
  // The page is built in one string, the seed written straight into it: at a ledger of many
  // megabytes every extra copy of the seed is felt.
  std::string html;
  const std::size_t at = head_end(page);
  if (at == std::string::npos) {
    html = page;
  } else {
    html.reserve(page.size() + bridge.size() + 128);
    html.append(page, 0, at);
    html += kScriptHead;
    append_seed_of_file(html, locations.DATA_FILE);
    append_script_tail(html, bridge);
    html.append(page, at);
  }

  std::filesystem::create_directories(locations.APP_DIR);
  const std::filesystem::path index = locations.APP_DIR / "index.html";
  atomic_write(index, html);
  return index;
}

}  // namespace zephrel
