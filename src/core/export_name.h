#pragma once

// The file name that the save dialog proposes for an export.

#include <string>
#include <string_view>

namespace zephrel {

// The last component of `name` read as a Windows path, whatever the platform: a root at its
// start (a drive designator "C:", or a network-share root "\\server\share" with either
// separator) is set aside, then everything up to and including the last "\" or "/" is dropped.
// Empty when nothing remains. Nothing else is changed.
std::string proposed_name(std::string_view name);

}  // namespace zephrel
