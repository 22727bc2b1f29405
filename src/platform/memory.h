// Platform layer: running short of memory without an abort. A failed allocation
// throws std::bad_alloc, whose object the C++ runtime allocates too: where a
// memory limit leaves no room even for that (its emergency pool is made at
// start-up, and may not have been), the runtime would abort.
#pragma once

namespace zelka {

// Before the program's main, a failed allocation (of a library's static
// object) writes "out of memory" and ends the process with status 2.
// From now on a failed allocation finds room for its exception: a reserve
// kept from the start is given back for it when nothing else is left. Where
// even the reserve has gone, `line` goes to standard error and the process
// ends with `status`, as the program's own failure would.
// REQUIRES: `line` lives until the process ends.
void keep_room_for_failures(const char* line, int status);

}  // namespace zelka
