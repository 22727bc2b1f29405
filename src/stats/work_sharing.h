// Figures layer: work cut into numbered items and shared among threads, the
// calling thread one of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/large_pages.h"

namespace zelka {

// Calls work(i) once for every i in [0, items), on up to `threads` threads
// (the calling one among them), each taking the lowest item not yet taken.
// `progress`, when set, is called on the calling thread between its items
// about every 100 ms with the count of items done. A thread that cannot start
// leaves its share to the others. Returns once every item is done. When a call
// of `work` throws (no memory, say), the threads take no more items and the
// first exception is thrown again on the calling thread once they are done.
// REQUIRES: threads >= 1; work is safe to call on several threads at once.
void share_work(std::uint64_t items, int threads, const std::function<void(std::uint64_t)>& work,
                const std::function<void(std::uint64_t)>& progress = {});

// Makes the pages of [begin, begin + bytes) on up to `threads` threads, 2 MiB
// at a time: the first touch of a large array, which one thread would pay
// alone as it writes the array through, shared out.
// REQUIRES: threads >= 1.
void populate_shared(void* begin, std::size_t bytes, int threads);

// Allocates as std::allocator does, but leaves an element made without a
// value unwritten: an array sized on one thread and filled on many has its
// pages made by the threads that fill it, not zeroed first by the one.
template <class T>
struct unwritten_allocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = unwritten_allocator<U>;
  };
  unwritten_allocator() = default;
  template <class U>
  unwritten_allocator(const unwritten_allocator<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... values>
  void construct(U* at, values&&... made_of) {
    ::new (static_cast<void*>(at)) U(std::forward<values>(made_of)...);
  }
  friend bool operator==(const unwritten_allocator&, const unwritten_allocator&) { return true; }
};

// Reserves room for `size` elements in `array`, for a large array written
// once through. On more than one thread the room is on large pages, and the
// first `made` elements' pages are made ahead on all of them. On one thread
// the pages stay small: a large page is quick to make only while the system
// still holds it (just after a run freed it); after a pause it can cost far
// more, which no other thread would share.
// REQUIRES: `array` holds no element yet; threads >= 1.
template <class vector_type>
void reserve_for_threads(vector_type& array, std::size_t size, std::size_t made, int threads) {
  array.reserve(size);
  if (threads == 1) return;
  const std::size_t element = sizeof(*array.data());
  advise_large_pages(array.data(), array.capacity() * element);
  populate_shared(array.data(), std::min(made, array.capacity()) * element, threads);
}

}  // namespace zelka
