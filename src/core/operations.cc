/*
 * Ties each name the page can call to an argument count and a function that runs it on Api and
 * turns the result into JSON text. Those functions index their arguments unchecked, so the count
 * must match before `run` is called.
 */
#include "core/operations.h"

#include "core/api.h"
#include "core/seed_writer.h"

namespace zephrel {
namespace {

std::string json_bool(bool value) { return value ? "true" : "false"; }

std::string info_json(const Info& info) {
  return "{\"path\": " + json_quote(info.path) + ", \"backups\": " + json_quote(info.backups) +
         ", \"version\": " + json_quote(info.version) + "}";
}

// An arity must cover the highest index its function reads: save_file reads a[1], so 2.
constexpr Operation PAGE_OPERATIONS[] = {
    {"write_data", 1, [](Api& api, const std::vector<TextArg>& a) { return json_bool(api.write_data(a[0])); }},
    {"info", 0, [](Api& api, const std::vector<TextArg>&) { return info_json(api.info()); }},
    {"open_folder", 0, [](Api& api, const std::vector<TextArg>&) { return json_bool(api.open_folder()); }},
    {"open_url", 1, [](Api& api, const std::vector<TextArg>& a) { return json_bool(api.open_url(a[0])); }},
    {"save_file", 2, [](Api& api, const std::vector<TextArg>& a) { return json_quote(api.save_file(a[0], a[1])); }},
    {"pick_backup", 0, [](Api& api, const std::vector<TextArg>&) { return json_quote(api.pick_backup()); }},
};

}  // namespace

std::span<const Operation> page_operations() { return PAGE_OPERATIONS; }

}  // namespace zephrel
