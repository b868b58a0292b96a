#pragma once

// A hint to the operating system about memory the core fills in one go.

#include <cstddef>

namespace zephrel::os {

// Asks for large pages behind [data, data + size) where the system offers them on request, so that
// filling a buffer of many megabytes takes a few page faults instead of thousands. A hint only:
// it never fails and never changes what the memory holds.
void advise_large_pages(void* data, std::size_t size) noexcept;

}  // namespace zephrel::os
