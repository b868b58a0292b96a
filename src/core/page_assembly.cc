#include "core/page_assembly.h"

#include <stdexcept>

#include "core/atomic_write.h"
#include "core/constants.h"
#include "core/file_bytes.h"
#include "core/record_reader.h"
#include "core/seed_writer.h"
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

}  // namespace

std::string startup_script(std::string_view seed, std::string_view bridge) {
  std::string script;
  script.reserve(seed.size() + bridge.size() + 64);
  script += "<script>window.__SEED=";
  script += seed;
  script += ";window.__APPVER=\"";
  script += VERSION;
  script += "\";\n";
  script += bridge;
  script += "\n</script>\n";
  return script;
}

std::string insert_before_head_end(std::string_view page, std::string_view script) {
  const std::size_t at = page.find("</head>");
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
  const std::string seed = seed_text(read_json_text(locations.DATA_FILE));
  const std::string html = insert_before_head_end(page, startup_script(seed, bridge));

  std::filesystem::create_directories(locations.APP_DIR);
  const std::filesystem::path index = locations.APP_DIR / "index.html";
  atomic_write(index, html);
  return index;
}

}  // namespace zephrel
