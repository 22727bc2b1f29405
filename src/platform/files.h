// Platform layer: the descriptors the program writes to, and the system writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelka {

inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// The line end of the programs' text files, pipes and standard streams. The
// programs write "\n"; on Windows every descriptor and C stream they write
// text to is in the C library's text mode, which writes "\r\n" for it, as
// Windows tools expect (the standard streams are in it from the start, and
// create_for_writing and replacement_file open theirs in it).
#if defined(_WIN32)
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

// Makes the process's outputs safe, before it opens any file: a standard
// descriptor (0 to 2) closed at the start is opened read-only on the null
// device, so that no file the process opens takes its number and a write to
// it fails as it would to a closed one; and a write past the file size limit
// (ulimit -f) fails (EFBIG) instead of ending the process.
void settle_outputs();

// Creates `path`, or truncates it, for writing; returns its descriptor, or -1
// (last_error_text() says why).
int create_for_writing(const char* path);

// Writes all of `bytes` to `fd`, retrying interrupted and partial writes, and
// waiting while a descriptor made non-blocking by the caller is full. Returns
// false at the first write that fails.
bool write_all(int fd, std::string_view bytes);

// As write_all, for results an interrupt may cut short. Into a pipe only whole
// lines go out (a line longer than the pipe holds goes in pieces), so that a
// reader never holds part of one while the rest waits; once an interrupt has
// come (interrupting_signal()), a write that would wait for the reader is given
// up instead: false, and what went out ends on a line end. Into a socket no
// write waits either, so that an interrupt is seen there too (its last line
// may then be cut). Into a file, a write that fails (a full disk, the size
// limit) takes back the part of a line it wrote, so that the file ends on a
// line end.
bool write_lines(int fd, std::string_view bytes);

// Where `fd` is a pipe, asks for its buffer to hold at least `bytes`, so that
// a large write wakes the reader once instead of once per page of the usual
// buffer; the system may give less, or nothing. Elsewhere does nothing.
void widen_pipe(int fd, std::size_t bytes);

// Closes `fd`. Returns false when the close reports a failed write.
bool close_file(int fd);

// Why the last system call of this thread failed, as the system says it.
std::string last_error_text();

}  // namespace zelka
