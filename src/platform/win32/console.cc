#include "core/console.h"

#include <windows.h>

#include <cstdio>

namespace zephrel {
namespace {

// True when the standard handle `which` leads to a file, a pipe or a console already.
bool leads_somewhere(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void os::use_parent_console() noexcept {
  const bool out = leads_somewhere(STD_OUTPUT_HANDLE);
  const bool err = leads_somewhere(STD_ERROR_HANDLE);
  if (out && err) return;
  // Started from Explorer there is no console to attach to, and nothing to show.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out) (void)std::freopen("CONOUT$", "w", stdout);
  if (!err) (void)std::freopen("CONOUT$", "w", stderr);
}

}  // namespace zephrel
