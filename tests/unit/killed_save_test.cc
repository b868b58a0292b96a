// A save killed at any moment leaves the record file and the day's backup as complete documents:
// the one saved before or the one being saved, never a mix, a truncation or an empty file.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/backups.h"
#include "core/record_reader.h"
#include "core/shared_folder.h"
#include "unit/api_fixture.h"

namespace zephrel::testing {
namespace {

// Documents of very different sizes, so that a kill often lands inside a long write.
std::vector<std::string> documents() {
  std::vector<std::string> docs;
  for (int n = 0; n < 6; ++n) {
    std::string items;
    for (int i = 0; i < (n % 3 == 0 ? 20000 : 3); ++i) {
      items += (i ? ", " : "") + std::string("{\"name\": \"item ") + std::to_string(n) + "-" + std::to_string(i) +
               "\"}";
    }
    docs.push_back("{\"ls\": {\"korvena-zaiko-v1\": [" + items + "]}, \"n\": " + std::to_string(n) + "}");
  }
  return docs;
}

class KilledSaveTest : public ApiTest {};

TEST_F(KilledSaveTest, RecordFileAndBackupAreAlwaysCompleteDocuments) {
  const std::vector<std::string> docs = documents();
  const std::set<std::string> allowed(docs.begin(), docs.end());
  const std::filesystem::path backup = locations_.BACKUP_DIR / daily_backup_name(now_);
  std::mt19937 random(20261216);

  for (int round = 0; round < 12; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves without end until killed; _exit keeps the child away from the test's own teardown.
      for (std::size_t i = 0;; ++i) {
        if (!api_.write_data(docs[i % docs.size()])) _exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
    // On a busy machine the child may not have reached its first save yet; the rounds must still
    // end with something written, so such a round waits for it (up to 30 s) before the kill.
    for (int wait = 0; wait < 3000 && !std::filesystem::exists(locations_.DATA_FILE); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself, status " << status;

    for (const std::filesystem::path& file : {locations_.DATA_FILE, backup}) {
      if (!std::filesystem::exists(file)) continue;  // killed before its first write landed
      const std::string bytes = read_file(file);
      EXPECT_TRUE(allowed.count(bytes)) << file << " holds " << bytes.size() << " bytes of no saved document";
      EXPECT_TRUE(read_json_text(file).has_value()) << file;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(locations_.DATA_FILE));
  // A save killed while it held the lock file beside data.json left that lock naming a process of
  // this computer that is gone: the next save breaks it at once and leaves none behind.
  EXPECT_TRUE(api_.write_data(docs[1]));
  EXPECT_EQ(read_file(locations_.DATA_FILE), docs[1]);
  EXPECT_FALSE(std::filesystem::exists(lock_file_of(locations_.DATA_FILE)));
}

}  // namespace
}  // namespace zephrel::testing
