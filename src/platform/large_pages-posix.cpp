#include <sys/mman.h>

#include <cstdint>

#include "platform/large_pages.h"

namespace zelka {

void advise_large_pages(void* begin, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  // Where transparent huge pages are on only for the memory that asks for
  // them (Linux's "madvise" setting, the common default), an array written
  // once through then takes a fault every 2 MiB, and is released as fast.
  constexpr std::uintptr_t large_page = std::uintptr_t{1} << 21;
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (start + large_page - 1) & ~(large_page - 1);
  const std::uintptr_t end = (start + bytes) & ~(large_page - 1);
  // A refusal (no such pages in this kernel) leaves the memory as it was.
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  static_cast<void>(begin);
  static_cast<void>(bytes);
#endif
}

void populate_pages(void* begin, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  // Linux 5.14 and later; an older kernel refuses it.
  constexpr std::uintptr_t page = 4096;
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + bytes) & ~(page - 1);
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  static_cast<void>(begin);
  static_cast<void>(bytes);
#endif
}

}  // namespace zelka
