// Platform layer: large arrays on the system's large pages, where it has them.
// Each fresh page of an array costs a fault at its first touch and its share
// of the release at the end; on pages of 2 MiB instead of 4 KiB there are 512
// times fewer of both.
#pragma once

#include <cstddef>

namespace zelka {

// Asks that the memory of [begin, begin + bytes), not touched yet, be backed
// by large pages where the system has them; the whole pages within it only.
// Only the speed changes: a system without them, or a range too small for
// one, stays as it is.
void advise_large_pages(void* begin, std::size_t bytes);

// Makes the pages of [begin, begin + bytes) now, as a first write to each
// would, on the calling thread, so that several threads can share out the
// first touch of an array one thread then writes. A system that cannot
// leaves them to that first write.
void populate_pages(void* begin, std::size_t bytes);

}  // namespace zelka
