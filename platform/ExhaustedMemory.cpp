// The launcher's stop for exhausted memory (Memory.h): the one thing it does not report through
// its error box and cleanup, since both may need memory themselves.
#include "Memory.h"
#include "Platform.h"

void StopOnExhaustedMemory()
{
    // No owner, no icon, OK only; nothing here may allocate.
    MessageBoxA(nullptr, "Setup cannot continue: the system is out of memory.", "Talvorin Setup", MB_OK);
    ExitProcess(ExhaustedMemoryExitCode);
}
