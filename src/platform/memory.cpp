// Platform-neutral: only the C++ runtime's allocation hooks.
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/files.h"

namespace zelka {

namespace {

// Enough for the exception and for the one line the program writes after it.
constexpr std::size_t reserve_size = 64 << 10;
void* reserve = nullptr;
// Before the program names its own line: an allocation of a library's static
// object, whose exception nothing could catch.
const char* last_line = "out of memory\n";
int last_status = 2;

[[noreturn]] void give_up() {
  write_all(standard_error, std::string_view(last_line, std::strlen(last_line)));
  std::_Exit(last_status);
}

// Called by operator new where the memory asked for is not there: it throws,
// with room for the exception.
void on_no_memory() {
  // Room for the exception's own allocation.
  if (void* probe = std::malloc(1024)) {
    std::free(probe);
    throw std::bad_alloc();
  }
  if (reserve == nullptr) give_up();
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

void before_main() {
  give_up();
}

// Made before any other static object of the program or its libraries.
struct early_handler {
  early_handler() { std::set_new_handler(before_main); }
};
#if defined(__GNUC__)
__attribute__((init_priority(101)))
#endif
early_handler early;

}  // namespace

void keep_room_for_failures(const char* line, int status) {
  last_line = line;
  last_status = status;
  if (reserve == nullptr) reserve = std::malloc(reserve_size);
  if (reserve == nullptr) give_up();
  std::set_new_handler(on_no_memory);
}

}  // namespace zelka
