// The Win32 layer: reads that share the file with a concurrent replace, the replace itself, the
// refusals that must stay refusals, the environment as wide text, and the desktop's hand-offs.

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "core/env.h"
#include "core/environment.h"
#include "core/locations.h"
#include "core/path_text.h"
#include "platform/win32/desktop.h"
#include "unit/temp_folder.h"

namespace zephrel {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

TEST(Win32EnvTest, ReadsAreRefusedAsTheCoreExpects) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "folder");
  write_file(dir / "big", std::string(100, 'x'));
  struct Case {
    const char* name;
    std::size_t max_bytes;
    std::errc expected;
  } cases[] = {
      {"folder", 1000, std::errc::is_a_directory},
      {"missing", 1000, std::errc::no_such_file_or_directory},
      {"big", 99, std::errc::file_too_large},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(platform_env().read_regular_file(dir / c.name, c.max_bytes, out), c.expected) << c.name;
  }
  std::string out;
  EXPECT_EQ(platform_env().read_whole_file(dir / "folder", out), std::errc::is_a_directory);
  // A device is never read as a file: NUL would give an endless nothing, CON would wait for keys.
  EXPECT_EQ(platform_env().read_regular_file(L"NUL", 1000, out), std::errc::invalid_argument);
  EXPECT_FALSE(platform_env().read_regular_file(dir / "big", 100, out));
  EXPECT_EQ(out, std::string(100, 'x'));
}

TEST(Win32EnvTest, RemoveFileNeverTakesAFolder) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "empty");
  EXPECT_TRUE(platform_env().remove_file(dir / "empty"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "empty"));
  write_file(dir / "file", "x");
  EXPECT_FALSE(platform_env().remove_file(dir / "file"));
  EXPECT_FALSE(std::filesystem::exists(dir / "file"));
}

TEST(Win32EnvTest, NewFileReplacesWhateverFileStoodThere) {
  TempFolder dir;
  write_file(dir / "t.tmp", "stale and longer");
  std::unique_ptr<WritableFile> file;
  ASSERT_FALSE(platform_env().new_file(dir / "t.tmp", file));
  ASSERT_FALSE(file->append("new"));
  ASSERT_FALSE(file->sync());
  ASSERT_FALSE(file->close());
  EXPECT_EQ(read_file(dir / "t.tmp"), "new");
  std::filesystem::create_directory(dir / "d");
  EXPECT_TRUE(platform_env().new_file(dir / "d", file));
}

TEST(Win32EnvTest, RenameOntoAFolderFailsAtOnceAndKeepsBoth) {
  TempFolder dir;
  write_file(dir / "a.tmp", "a");
  std::filesystem::create_directory(dir / "a");
  EXPECT_TRUE(platform_env().rename_file(dir / "a.tmp", dir / "a"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a"));
  EXPECT_EQ(read_file(dir / "a.tmp"), "a");
}

// What another program does: the record file open for reading without FILE_SHARE_DELETE. The
// replace waits for it to be closed instead of failing the save.
TEST(Win32EnvTest, ReplaceWaitsForAHandleThatRefusesDelete) {
  TempFolder dir;
  write_file(dir / "data.json", "old");
  write_file(dir / "data.json.tmp", "new");
  HANDLE held = ::CreateFileW((dir / "data.json").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  HANDLE released = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct Hold {
    HANDLE file;
    HANDLE released;
  } hold{held, released};
  // Closes the handle after a while, as an editor or an indexer would.
  HANDLE closer = ::CreateThread(
      nullptr, 0,
      [](void* param) -> DWORD {
        auto* h = static_cast<Hold*>(param);
        ::Sleep(300);
        ::CloseHandle(h->file);
        ::SetEvent(h->released);
        return 0;
      },
      &hold, 0, nullptr);
  EXPECT_FALSE(platform_env().rename_file(dir / "data.json.tmp", dir / "data.json"));
  EXPECT_EQ(::WaitForSingleObject(released, 0), WAIT_OBJECT_0) << "replaced while the handle was open";
  ::WaitForSingleObject(closer, INFINITE);
  ::CloseHandle(closer);
  ::CloseHandle(released);
  EXPECT_EQ(read_file(dir / "data.json"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "data.json.tmp"));
}

TEST(Win32EnvTest, ProgramFileIsThisExecutable) {
  std::filesystem::path program;
  ASSERT_FALSE(platform_env().program_file(program));
  EXPECT_TRUE(program.is_absolute()) << utf8_text(program);
  EXPECT_EQ(program.extension(), ".exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(program));
}

class EnvironmentTest : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kName = L"ZEPHREL_WIN32_TEST";
  ~EnvironmentTest() override { ::SetEnvironmentVariableW(kName, nullptr); }
};

TEST_F(EnvironmentTest, ValuesAreWideTextGivenAsUtf8) {
  struct Case {
    const wchar_t* value;  // nullptr: not set
    std::optional<std::string> os_value;
    std::optional<std::string> process_value;
  } cases[] = {
      {L"C:\\Users\\\u5c71\u7530\\AppData", "C:\\Users\\\xe5\xb1\xb1\xe7\x94\xb0\\AppData",
       "C:\\Users\\\xe5\xb1\xb1\xe7\x94\xb0\\AppData"},
      {L"plain", "plain", "plain"},
      {L"", "", std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ::SetEnvironmentVariableW(kName, c.value);
    EXPECT_EQ(os::environment_variable("ZEPHREL_WIN32_TEST"), c.os_value);
    EXPECT_EQ(process_env("ZEPHREL_WIN32_TEST"), c.process_value);
  }
  // A value longer than any first guess at its size.
  const std::wstring long_value(5000, L'\u00e9');
  ::SetEnvironmentVariableW(kName, long_value.c_str());
  EXPECT_EQ(os::environment_variable("ZEPHREL_WIN32_TEST")->size(), 10000u);
}

TEST_F(EnvironmentTest, JapaneseAppDataGivesAJapaneseDataFolder) {
  ::SetEnvironmentVariableW(L"ZEPHREL_HOME", nullptr);
  ::SetEnvironmentVariableW(L"APPDATA", L"C:\\Users\\\u5c71\u7530\\AppData\\Roaming");
  const std::filesystem::path folder = data_folder(process_env, L"C:\\Users\\x");
  EXPECT_EQ(folder.native(), L"C:\\Users\\\u5c71\u7530\\AppData\\Roaming\\Zephrel");
}

TEST(KnownFolderTest, ProfileAndAppDataExist) {
  for (const KNOWNFOLDERID* id : {&FOLDERID_Profile, &FOLDERID_RoamingAppData}) {
    const std::filesystem::path folder = win32::known_folder(*id);
    EXPECT_TRUE(folder.is_absolute()) << utf8_text(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << utf8_text(folder);
  }
}

// What the shell was asked to open; the real ShellExecuteW would start Wine's explorer, which
// keeps Wine running after the test.
struct ShellRequests {
  static inline std::vector<std::wstring> targets;
  static inline std::vector<bool> had_verb;
  static inline INT_PTR answer = 42;
  static HINSTANCE WINAPI execute(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
    targets.emplace_back(file);
    had_verb.push_back(verb != nullptr);
    return reinterpret_cast<HINSTANCE>(answer);
  }
};

TEST(DesktopTest, FolderAndLinkReachTheShellAsWideText) {
  ShellRequests::targets.clear();
  ShellRequests::had_verb.clear();
  ShellRequests::answer = 42;
  win32::ScopedShellExecute stub(&ShellRequests::execute);
  win32::open_folder(std::filesystem::path(L"C:/Users/\u5c71\u7530/AppData/Roaming/Zephrel"));
  win32::open_url("https://example.com/\xe6\x97\xa5?q=1");
  ASSERT_EQ(ShellRequests::targets.size(), 2u);
  EXPECT_EQ(ShellRequests::targets[0], L"C:\\Users\\\u5c71\u7530\\AppData\\Roaming\\Zephrel");
  EXPECT_EQ(ShellRequests::targets[1], L"https://example.com/\u65e5?q=1");
  EXPECT_FALSE(ShellRequests::had_verb[0]) << "a folder opens with its default action";
}

TEST(DesktopTest, RefusedFolderThrowsRefusedLinkDoesNot) {
  ShellRequests::answer = SE_ERR_NOASSOC;
  win32::ScopedShellExecute stub(&ShellRequests::execute);
  EXPECT_THROW(win32::open_folder(L"C:\\nowhere"), std::system_error);
  EXPECT_NO_THROW(win32::open_url("mailto:someone@example.com"));
}

}  // namespace
}  // namespace zephrel
