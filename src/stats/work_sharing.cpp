/*
 * Threads claim item numbers from one shared counter, so a slow item holds up only the thread that
 * has it. The caller runs the same loop as its helpers and joins them before returning, which
 * keeps alive the locals they capture by reference. Filling pages is the same sharing, over pieces
 * of an array.
 */
#include "stats/work_sharing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zelka {

void share_work(std::uint64_t items, int threads, const std::function<void(std::uint64_t)>& work,
                const std::function<void(std::uint64_t)>& progress) {
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto take_each = [&](bool reports) {
    auto last_report = std::chrono::steady_clock::now();
    for (;;) {
      // Relaxed order is enough: the counter only hands out numbers, and the joins make the
      // helpers' writes visible to the caller.
      const std::uint64_t item = next.fetch_add(1, std::memory_order_relaxed);
      if (item >= items) return;
      work(item);
      done.fetch_add(1, std::memory_order_relaxed);
      if (!reports) continue;
      const auto now = std::chrono::steady_clock::now();
      if (now - last_report >= std::chrono::milliseconds(100)) {
        last_report = now;
        progress(done.load(std::memory_order_relaxed));
      }
    }
  };
  auto take_items = [&](bool reports) noexcept {
    try {
      take_each(reports);
    } catch (...) {
      // Every later claim now gets `items` or more and returns; items already begun still finish.
      next.store(items, std::memory_order_relaxed);
      std::lock_guard hold(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(threads - 1));
  for (int i = 1; i < threads; ++i) {
    // Fewer threads only cost time: the calling thread alone does it all.
    try {
      helpers.emplace_back(take_items, false);
    } catch (const std::exception&) {
      break;
    }
  }
  take_items(static_cast<bool>(progress));
  for (std::thread& helper : helpers) helper.join();
  // Read without the lock, as no helper runs after the joins.
  if (failure) std::rethrow_exception(failure);
}

void populate_shared(void* begin, std::size_t bytes, int threads) {
  if (bytes == 0) return;
  constexpr std::size_t piece = std::size_t{1} << 21;
  auto* const bytes_begin = static_cast<std::byte*>(begin);
  // Rounded up for a short tail: 5 MiB makes three pieces, the last 1 MiB.
  share_work((bytes + piece - 1) / piece, threads, [&](std::uint64_t i) {
    const std::size_t at = static_cast<std::size_t>(i) * piece;
    populate_pages(bytes_begin + at, std::min(piece, bytes - at));
  });
}

}  // namespace zelka
