// The command object on Windows: a data folder with a Japanese name all the way round (environment
// → locations → files → info, page URI, export path → back), paths given in Windows form, and
// saves while other programs hold the record file open.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "core/api.h"
#include "core/backups.h"
#include "core/file_uri.h"
#include "core/locations.h"
#include "core/dispatcher.h"
#include "core/record_keeper.h"
#include "core/page_assembly.h"
#include "core/path_text.h"
#include "core/record_reader.h"
#include "unit/fake_shell.h"
#include "unit/temp_folder.h"
#include "windows/saving.h"

namespace zephrel::testing {
namespace {

namespace fs = std::filesystem;

// "在庫データ" (inventory data): a name the ANSI code page of a Western system cannot hold.
constexpr const wchar_t* JAPANESE_WIDE = L"\u5728\u5eab\u30c7\u30fc\u30bf";
constexpr const char* JAPANESE_UTF8 = "\xe5\x9c\xa8\xe5\xba\xab\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf";

bool exists_wide(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The locations of the data folder `home` as the program finds it: through ZEPHREL_HOME.
Locations japanese_locations(const std::wstring& home, const fs::path& resources) {
  ::SetEnvironmentVariableW(L"ZEPHREL_HOME", home.c_str());
  Locations locations = make_locations(data_folder(process_env, "unused"), resources);
  ::SetEnvironmentVariableW(L"ZEPHREL_HOME", nullptr);
  return locations;
}

class WindowsApiTest : public ::testing::Test {
 protected:
  WindowsApiTest() {
    write_file(res(locations_, "zephrel.html"), "<html><head></head><body></body></html>");
    write_file(res(locations_, "bridge.js"), "bridge();");
    shell_.home = dir_ / "user";
  }

  TempFolder dir_;
  const std::wstring home_wide_ = dir_.path().native() + L"\\" + JAPANESE_WIDE;
  const std::string home_utf8_ = utf8_text(dir_.path()) + "\\" + JAPANESE_UTF8;
  // Complete before api_ is made from it.
  Locations locations_ = japanese_locations(home_wide_, dir_ / "res");
  FakeShell shell_;
  RecordKeeper records_{locations_, shell_};
  Api api_{locations_, shell_, records_, [] { return save_day(); }};
};

TEST_F(WindowsApiTest, JapaneseDataFolderRoundTrip) {
  EXPECT_EQ(locations_.HOME.native(), home_wide_);
  const std::string doc = saved_documents()[1];
  ASSERT_TRUE(api_.write_data(doc));
  EXPECT_TRUE(exists_wide(home_wide_ + L"\\data.json"));
  EXPECT_TRUE(exists_wide(home_wide_ + L"\\backups\\" + std::wstring(L"Zephrel_data_2025-03-14.json")));
  EXPECT_EQ(read_file(locations_.DATA_FILE), doc);
  EXPECT_TRUE(read_json_text(locations_.DATA_FILE).has_value());

  const Info info = api_.info();
  EXPECT_EQ(info.path, home_utf8_);
  EXPECT_EQ(info.backups, home_utf8_ + "\\backups");

  // The page is assembled with the saved document, and the window is pointed at it.
  const fs::path page = build_app_html(locations_);
  EXPECT_TRUE(exists_wide(home_wide_ + L"\\app\\index.html"));
  EXPECT_NE(read_file(page).find("\xe5\x9c\xa8\xe5\xba\xab 1-2"), std::string::npos);
  const std::string uri = file_uri(page);
  EXPECT_NE(uri.find("/%E5%9C%A8%E5%BA%AB%E3%83%87%E3%83%BC%E3%82%BF/app/index.html"), std::string::npos) << uri;
  EXPECT_EQ(uri.rfind("file:///", 0), 0u) << uri;
  EXPECT_EQ(uri[9], ':') << uri;

  // A restore from the Japanese backups folder reloads that same page.
  shell_.window->answers = {locations_.BACKUP_DIR / daily_backup_name(save_day())};
  EXPECT_EQ(api_.pick_backup(), "ok");
  ASSERT_EQ(shell_.window->loaded_pages.size(), 1u);
  EXPECT_EQ(shell_.window->loaded_pages[0].uri, uri);
  EXPECT_NE(shell_.window->loaded_pages[0].page.find("\xe5\x9c\xa8\xe5\xba\xab 1-2"), std::string::npos);

  // An export chosen with "/" separators is reported in Windows form.
  shell_.window->answers = {path_from_utf8(generic_utf8_text(locations_.HOME) + "/" + JAPANESE_UTF8 + ".csv")};
  EXPECT_EQ(api_.save_file("x.csv", "QUJD"), home_utf8_ + "\\" + JAPANESE_UTF8 + ".csv");
  EXPECT_TRUE(exists_wide(home_wide_ + L"\\" + JAPANESE_WIDE + L".csv"));
}

TEST_F(WindowsApiTest, InfoIsJsonWithBackslashesEscaped) {
  Locations literal = make_locations(fs::path(L"C:\\Users\\\u5c71\u7530\\AppData\\Roaming\\Zephrel"), "res");
  RecordKeeper records(literal, shell_);
  Api api(literal, shell_, records, [] { return save_day(); });
  EXPECT_EQ(run_operation(api, "info", {}),
            "{\"path\": \"C:\\\\Users\\\\\xe5\xb1\xb1\xe7\x94\xb0\\\\AppData\\\\Roaming\\\\Zephrel\", "
            "\"backups\": \"C:\\\\Users\\\\\xe5\xb1\xb1\xe7\x94\xb0\\\\AppData\\\\Roaming\\\\Zephrel\\\\backups\", "
            "\"version\": \"" ZEPHREL_EXPECTED_VERSION "\"}");
  EXPECT_FALSE(fs::exists(literal.HOME));
}

// An editor, a backup program or a search indexer reading the record file: opened without
// FILE_SHARE_DELETE, which makes every replace of the file fail while it is open. Beside it, our
// own reads (page assembly, a restore) go on and must see whole documents only.
TEST_F(WindowsApiTest, SavesSucceedWhileOthersReadTheRecordFile) {
  const std::vector<std::string> docs = saved_documents();
  ASSERT_TRUE(api_.write_data(docs[0]));
  std::atomic<bool> stop{false};
  std::atomic<int> foreign_reads{0};
  std::atomic<int> own_reads{0};
  std::atomic<int> own_failures{0};
  const std::wstring data_file = locations_.DATA_FILE.native();

  std::thread foreign([&] {
    std::string buffer(1 << 20, '\0');
    while (!stop) {
      HANDLE file = ::CreateFileW(data_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        DWORD n = 0;
        ::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr);
        ::CloseHandle(file);
        ++foreign_reads;
      }
      ::Sleep(1);
    }
  });
  std::thread own([&] {
    while (!stop) {
      if (!read_json_text(locations_.DATA_FILE)) ++own_failures;
      ++own_reads;
      ::Sleep(1);
    }
  });
  int refused = 0;
  for (int i = 0; i < 60; ++i) {
    try {
      if (!api_.write_data(docs[i % docs.size()])) ++refused;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "save " << i << " failed: " << error.what();
    }
  }
  stop = true;
  foreign.join();
  own.join();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(own_failures, 0) << "of " << own_reads << " reads";
  EXPECT_GT(foreign_reads, 0);
  EXPECT_EQ(read_file(locations_.DATA_FILE), docs[59 % docs.size()]);
}

}  // namespace
}  // namespace zephrel::testing
