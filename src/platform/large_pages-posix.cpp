#include <sys/mman.h>

#include <cstdint>

#include "platform/large_pages.h"

namespace zelka {

namespace {

// Gives `advice` for the whole pages of `page` bytes within [begin, begin +
// bytes). A refusal (advice this kernel does not know, pages of another size)
// leaves the memory as it was.
[[maybe_unused]] void advise_whole_pages(void* begin, std::size_t bytes, std::uintptr_t page,
                                         int advice) {
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + bytes) & ~(page - 1);
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, advice);
}

}  // namespace

void advise_large_pages(void* begin, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  // Where transparent huge pages are on only for the memory that asks for
  // them (Linux's "madvise" setting, the common default), an array written
  // once through then takes a fault every 2 MiB, and is released as fast.
  advise_whole_pages(begin, bytes, std::uintptr_t{1} << 21, MADV_HUGEPAGE);
#else
  static_cast<void>(begin);
  static_cast<void>(bytes);
#endif
}

void populate_pages(void* begin, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  // Linux 5.14 and later.
  advise_whole_pages(begin, bytes, 4096, MADV_POPULATE_WRITE);
#else
  static_cast<void>(begin);
  static_cast<void>(bytes);
#endif
}

}  // namespace zelka
