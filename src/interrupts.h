// Program layer: SIGINT, SIGTERM and SIGHUP end a run at its next jackpot
// instead of killing the process mid-line.
#pragma once

namespace zelka {

// From now on the first of those signals only records itself; a second one
// ends the process at once, as usual.
void catch_interrupts();

// Returns the signal that interrupted the run, or 0.
int interrupting_signal();

}  // namespace zelka
