// The packer's stop for exhausted memory (Memory.h). PackSetup runs the launcher's own stages on
// the launcher's allocator, but must not stop the way the launcher does (its box and exit status
// 203, nothing cleaned up): it has pending output files to take back. So here a block that
// cannot be had is a failed allocation like any other, and PackSetup's main ends it with its own
// message and exit status once the pending files are gone.
#include <new>

#include "Memory.h"

void StopOnExhaustedMemory()
{
    throw std::bad_alloc();
}
