// Saves the documents of saving.h one after another into the data folder that ZEPHREL_HOME names,
// without end, until it is killed (killed_save_test.cc). Exits 3 if a save is refused.

#include "core/api.h"
#include "core/locations.h"
#include "core/record_keeper.h"
#include "unit/fake_shell.h"
#include "windows/saving.h"

int main() {
  using namespace zephrel;
  const std::optional<std::string> home = process_env("ZEPHREL_HOME");
  if (!home) return 2;
  testing::FakeShell shell;
  const Locations locations = make_locations(data_folder(process_env, "unused"), "unused");
  RecordKeeper records(locations, shell);
  Api api(locations, shell, records, [] { return testing::save_day(); });
  const std::vector<std::string> docs = testing::saved_documents();
  for (std::size_t i = 0;; ++i) {
    if (!api.write_data(docs[i % docs.size()])) return 3;
  }
}
