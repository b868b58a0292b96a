#include "platform/win32/library.h"

#include <system_error>

#include "core/env.h"
#include "core/path_text.h"
#include "platform/win32/system_error.h"

namespace zephrel::win32 {

std::filesystem::path beside_program(const std::wstring& name) {
  std::filesystem::path program;
  if (std::error_code error = platform_env().program_file(program)) {
    throw std::system_error(error, "cannot name the program's own file");
  }
  return program.parent_path() / name;
}

HMODULE load_library_beside_program(const std::wstring& name) {
  const std::filesystem::path path = beside_program(name);
  // A full path with these flags: no other folder is searched for the DLL itself.
  HMODULE module =
      ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) throw std::system_error(last_error(), "cannot load " + native_utf8_text(path));
  return module;
}

}  // namespace zephrel::win32
