#pragma once

#include <cstdint>
#include <string_view>

#include "core/version.h"

namespace zephrel {

inline constexpr std::string_view APP_NAME = "Zephrel";
// The project version set in CMakeLists.txt.
inline constexpr std::string_view VERSION = ZEPHREL_VERSION_TEXT;
// Daily backups that survive each save.
inline constexpr int KEEP_DAYS = 14;
// Loopback port whose binding is the single-instance lock.
inline constexpr std::uint16_t LOCK_PORT = 47931;

}  // namespace zephrel
