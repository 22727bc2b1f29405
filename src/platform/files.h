// Platform: the descriptors the program writes to, and the system writes.
#pragma once

#include <string_view>

namespace zelka {

inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Creates `path`, or truncates it, for writing; returns its descriptor, or -1
// (errno says why).
int create_for_writing(const char* path);

// Writes all of `bytes` to `fd`, retrying interrupted and partial writes.
// Returns false at the first write that fails.
bool write_all(int fd, std::string_view bytes);

// Closes `fd`. Returns false when the close reports a failed write.
bool close_file(int fd);

}  // namespace zelka
