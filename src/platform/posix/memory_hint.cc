#include "core/memory_hint.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace zephrel::os {

void advise_large_pages(void* data, std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
  // Below a large page or two the hint cannot help, and small blocks share pages with others.
  constexpr std::size_t WORTH_IT = std::size_t{4} << 20;
  if (size < WORTH_IT) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace zephrel::os
