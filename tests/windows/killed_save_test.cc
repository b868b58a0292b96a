// A save killed at any moment (TerminateProcess, what the task manager does) leaves the record
// file and the day's backup as complete documents: the one saved before or the one being saved.

#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <set>

#include "core/backups.h"
#include "core/env.h"
#include "core/record_reader.h"
#include "unit/temp_folder.h"
#include "windows/saving.h"

namespace zephrel::testing {
namespace {

std::filesystem::path helper() {
  std::filesystem::path self;
  if (platform_env().program_file(self)) return {};
  return self.parent_path() / L"win_save_loop.exe";
}

TEST(KilledSaveTest, RecordFileAndBackupAreAlwaysCompleteDocuments) {
  TempFolder dir;
  const std::filesystem::path home = dir / L"\u5728\u5eab";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ZEPHREL_HOME", home.c_str()));
  const std::filesystem::path data_file = home / "data.json";
  const std::filesystem::path backup = home / "backups" / daily_backup_name(save_day());
  const std::vector<std::string> docs = saved_documents();
  const std::set<std::string> allowed(docs.begin(), docs.end());
  std::mt19937 random(20261216);

  for (int round = 0; round < 8; ++round) {
    // Gone before each round, so that its coming back shows this round's helper is saving.
    std::filesystem::remove(data_file);
    std::wstring command = L"\"" + helper().native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process))
        << ::GetLastError();
    // Past its start-up (slow under Wine) and into the saves, then a kill somewhere inside one.
    while (!std::filesystem::exists(data_file) && ::WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
    }
    ::Sleep(random() % 80);
    ::TerminateProcess(process.hProcess, 99);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ASSERT_EQ(status, 99u) << "the saving helper ended by itself";

    // Once saved, the record file never goes missing: the replace never deletes it first.
    EXPECT_TRUE(std::filesystem::exists(data_file));
    for (const std::filesystem::path& file : {data_file, backup}) {
      if (!std::filesystem::exists(file)) continue;  // the backup: killed before its first write
      const std::string bytes = read_file(file);
      EXPECT_TRUE(allowed.count(bytes)) << file << " holds " << bytes.size() << " bytes of no saved document";
      EXPECT_TRUE(read_json_text(file).has_value()) << file;
    }
  }
  ::SetEnvironmentVariableW(L"ZEPHREL_HOME", nullptr);
}

}  // namespace
}  // namespace zephrel::testing
