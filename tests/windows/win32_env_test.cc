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
#include "core/file_bytes.h"
#include "core/locations.h"
#include "core/path_text.h"
#include "platform/win32/desktop.h"
#include "platform/win32/library.h"
#include "platform/win32/unique_handle.h"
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
    EXPECT_EQ(read_regular_file(dir / c.name, c.max_bytes, out), c.expected) << c.name;
  }
  std::unique_ptr<ReadableFile> file;
  EXPECT_EQ(platform_env().open_file(dir / "folder", OpenAs::kAnyFile, file), std::errc::is_a_directory);
  // A device is never read as a file: NUL would give an endless nothing, CON would wait for keys.
  std::string out;
  EXPECT_EQ(read_regular_file(L"NUL", 1000, out), std::errc::invalid_argument);
  EXPECT_FALSE(read_regular_file(dir / "big", 100, out));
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
  static constexpr const wchar_t* NAME = L"ZEPHREL_WIN32_TEST";
  ~EnvironmentTest() override { ::SetEnvironmentVariableW(NAME, nullptr); }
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
    ::SetEnvironmentVariableW(NAME, c.value);
    EXPECT_EQ(os::environment_variable("ZEPHREL_WIN32_TEST"), c.os_value);
    EXPECT_EQ(process_env("ZEPHREL_WIN32_TEST"), c.process_value);
  }
  // A value longer than any first guess at its size.
  const std::wstring long_value(5000, L'\u00e9');
  ::SetEnvironmentVariableW(NAME, long_value.c_str());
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
struct ShellRequest {
  bool had_verb;
  std::wstring file;
  bool had_parameters;
  bool had_folder;
};
struct ShellRequests {
  static inline std::vector<ShellRequest> seen;
  static inline INT_PTR answer = 42;
  static HINSTANCE WINAPI execute(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, INT) {
    seen.push_back({verb != nullptr, file, parameters != nullptr, folder != nullptr});
    return reinterpret_cast<HINSTANCE>(answer);
  }
  static void reset(INT_PTR with) {
    seen.clear();
    answer = with;
  }
};

TEST(DesktopTest, FolderReachesTheShellAsWideTextWithItsDefaultAction) {
  ShellRequests::reset(42);
  win32::ScopedShellExecute stub(&ShellRequests::execute);
  win32::open_folder(std::filesystem::path(L"C:/Users/\u5c71\u7530/AppData/Roaming/Zephrel"));
  ASSERT_EQ(ShellRequests::seen.size(), 1u);
  EXPECT_EQ(ShellRequests::seen[0].file, L"C:\\Users\\\u5c71\u7530\\AppData\\Roaming\\Zephrel");
  EXPECT_FALSE(ShellRequests::seen[0].had_verb) << "a folder opens with its default action";
}

// A handler's command line is "...exe" "%1" or the like: the URL must reach it as one argument,
// whatever quote or blank it holds, and a bare word must never be looked up as a program.
TEST(DesktopTest, LinksReachTheShellOnlyAsWholeEscapedUrls) {
  struct Case {
    const char* url;
    const wchar_t* handed;  // nullptr: ShellExecuteW is not called
  } cases[] = {
      {"https://example.com/a?q=1&r=2#top", L"https://example.com/a?q=1&r=2#top"},
      {"http://example.com/%41%20b", L"http://example.com/%41%20b"},
      {"mailto:someone@example.com?subject=Hi", L"mailto:someone@example.com?subject=Hi"},
      // A quote or a blank would end the argument "%1" and start another.
      {"https://example.com/\" --new-window \"x", L"https://example.com/%22%20--new-window%20%22x"},
      {"https://example.com/a b", L"https://example.com/a%20b"},
      {"mailto:a@example.com?body=\"x\" y", L"mailto:a@example.com?body=%22x%22%20y"},
      // What a URL may not hold bare, and what cmd.exe would read, is escaped as well.
      {"https://example.com/<a>|b^c`{d}\\e", L"https://example.com/%3Ca%3E%7Cb%5Ec%60%7Bd%7D%5Ce"},
      {"https://example.com/\x7f", L"https://example.com/%7F"},
      // Non-ASCII travels as its UTF-8, escaped.
      {"https://example.com/\xe6\x97\xa5?q=\xc3\xa9", L"https://example.com/%E6%97%A5?q=%C3%A9"},
      {"mailto:\xe5\xb1\xb1@example.jp", L"mailto:%E5%B1%B1@example.jp"},
      // No scheme: not handed at all.
      {"http", nullptr},
      {"https", nullptr},
      {"mailto", nullptr},
      {"", nullptr},
      {":x", nullptr},
      {"1http:x", nullptr},
      {"ht tp:x", nullptr},
      {"C:\\Windows\\notepad.exe", nullptr},
      {"c:x", nullptr},
  };
  for (const auto& c : cases) {
    ShellRequests::reset(42);
    win32::ScopedShellExecute stub(&ShellRequests::execute);
    win32::open_url(c.url);
    if (c.handed == nullptr) {
      EXPECT_TRUE(ShellRequests::seen.empty()) << c.url;
      continue;
    }
    ASSERT_EQ(ShellRequests::seen.size(), 1u) << c.url;
    const ShellRequest& request = ShellRequests::seen[0];
    EXPECT_EQ(request.file, c.handed) << c.url;
    EXPECT_FALSE(request.had_parameters) << c.url;
    EXPECT_FALSE(request.had_folder) << c.url;
  }
}

TEST(DesktopTest, RefusedFolderThrowsRefusedLinkDoesNot) {
  ShellRequests::reset(SE_ERR_NOASSOC);
  win32::ScopedShellExecute stub(&ShellRequests::execute);
  EXPECT_THROW(win32::open_folder(L"C:\\nowhere"), std::system_error);
  EXPECT_NO_THROW(win32::open_url("mailto:someone@example.com"));
}

TEST(LibraryTest, DllsComeFromTheProgramsFolderOnly) {
  std::filesystem::path program;
  ASSERT_FALSE(platform_env().program_file(program));
  EXPECT_EQ(win32::beside_program(L"WebView2Loader.dll"), program.parent_path() / L"WebView2Loader.dll");
  // version.dll is in System32, where the default search finds it; it is not beside the test.
  ASSERT_NE(::GetModuleHandleW(L"kernel32.dll"), nullptr);
  HMODULE system_copy = ::LoadLibraryW(L"version.dll");
  ASSERT_NE(system_copy, nullptr) << "the default search finds it";
  ::FreeLibrary(system_copy);
  EXPECT_THROW(win32::load_library_beside_program(L"version.dll"), std::system_error);
  // Nor is one in the working folder taken.
  TempFolder dir;
  wchar_t system_folder[MAX_PATH];
  ASSERT_GT(::GetSystemDirectoryW(system_folder, MAX_PATH), 0u);
  std::filesystem::copy_file(std::filesystem::path(system_folder) / L"version.dll", dir / L"zephrel_probe.dll");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_THROW(win32::load_library_beside_program(L"zephrel_probe.dll"), std::system_error);
  std::filesystem::current_path(before);
  // The same DLL beside the program loads.
  const std::filesystem::path beside = win32::beside_program(L"zephrel_probe.dll");
  std::filesystem::copy_file(dir / L"zephrel_probe.dll", beside, std::filesystem::copy_options::overwrite_existing);
  HMODULE loaded = nullptr;
  EXPECT_NO_THROW(loaded = win32::load_library_beside_program(L"zephrel_probe.dll"));
  EXPECT_NE(loaded, nullptr);
  if (loaded != nullptr) ::FreeLibrary(loaded);
  std::filesystem::remove(beside);
}

TEST(Win32EnvTest, FoldersAreFlushedThroughAHandleOfTheirOwn) {
  TempFolder dir;
  write_file(dir / "data.json.tmp", "{}");
  ASSERT_FALSE(platform_env().rename_file(dir / "data.json.tmp", dir / "data.json"));
  EXPECT_FALSE(platform_env().sync_folder(dir.path()));
  // The working folder, as an empty path names it.
  EXPECT_FALSE(platform_env().sync_folder({}));
  // A missing folder is an error, not a flush that did nothing.
  EXPECT_EQ(platform_env().sync_folder(dir / "missing"), std::errc::no_such_file_or_directory);
  // Our own open handles (every sharing flag) do not stand in the way.
  win32::UniqueHandle reader(::CreateFileW((dir / "data.json").c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(reader.valid());
  EXPECT_FALSE(platform_env().sync_folder(dir.path()));
}

}  // namespace
}  // namespace zephrel
