// Children the program starts and does not wait for (an opener, a settings program, an out-of-process
// server) are reaped by one thread of the layer once they end, so none stays a zombie.
#pragma once

#include <sys/types.h>

namespace vireola::kernel {

// Reaps `pid`, a child of this process, once it has ended.
void ReapWhenEnded(pid_t pid);
// For the program's end, before main returns: reaps the children that have ended and stops the
// reaping thread, waiting for it. Children still running are left to the system, which reaps them
// once this process has gone.
void EndReaping();

}  // namespace vireola::kernel
