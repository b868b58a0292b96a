// zephrel-records on Windows: file names from the wide command line, so a Japanese name is read
// and named back in UTF-8.

#include <gtest/gtest.h>
#include <windows.h>

#include "core/path_text.h"
#include "unit/temp_folder.h"

namespace zephrel::testing {
namespace {

struct ToolRun {
  DWORD status = 0;
  std::string out;
};

// Runs the tool with `args` (already quoted as the command line wants them), its output to a file.
ToolRun run_tool(const TempFolder& dir, const std::wstring& args) {
  const std::filesystem::path out = dir / "out.txt";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE file = ::CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  startup.hStdError = file;
  startup.hStdInput = nullptr;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + path_from_utf8(ZEPHREL_RECORDS_BIN).make_preferred().native() + L"\" " + args;
  ToolRun run;
  if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &run.status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "cannot start the tool: " << ::GetLastError();
  }
  ::CloseHandle(file);
  run.out = read_file(out);
  return run;
}

TEST(RecordsToolTest, JapaneseFileNamesAreReadAndNamedInUtf8) {
  TempFolder dir;
  // "在庫.json" and "壊れた.json" (broken).
  const std::wstring good = L"\u5728\u5eab.json", bad = L"\u58ca\u308c\u305f.json";
  write_file(dir / good, "{\"ls\": {\"\xe5\x9c\xa8\": 1}}");
  write_file(dir / bad, "{\"ls\": []}");
  const std::wstring good_path = (dir / good).native(), bad_path = (dir / bad).native();

  const ToolRun check = run_tool(dir, L"check \"" + good_path + L"\" \"" + bad_path + L"\"");
  EXPECT_EQ(check.status, 1u);
  EXPECT_NE(check.out.find(utf8_text(dir / good) + ": valid"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(utf8_text(dir / bad) + ": invalid"), std::string::npos) << check.out;

  const ToolRun seed = run_tool(dir, L"seed \"" + good_path + L"\"");
  EXPECT_EQ(seed.status, 0u);
  EXPECT_EQ(seed.out, "{\"ls\": {\"\xe5\x9c\xa8\": 1}}");
}

}  // namespace
}  // namespace zephrel::testing
