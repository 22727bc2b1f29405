#include "platform/large_pages.h"

namespace zelka {

// Windows gives large pages only to a process holding the right to lock
// memory, allocated through VirtualAlloc as a whole: the arrays stay on
// ordinary pages.
void advise_large_pages(void*, std::size_t) {}

// Left to the first write.
void populate_pages(void*, std::size_t) {}

}  // namespace zelka
