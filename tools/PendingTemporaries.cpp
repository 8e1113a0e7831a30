/*
 * Keeps up to four temporary paths in fixed arrays, each slot with a sig_atomic_t flag.
 * RememberTemporary sets a slot's flag only after the path has been copied into it.
 * RemoveRememberedTemporaries walks the flags and passes each live path to the caller's remover.
 */
#include "PendingTemporaries.h"

#include <csignal>
#include <cstring>

namespace
{

// Two outputs at the most (the packet and its header), with room to spare.
constexpr int MostTemporaries = 4;
constexpr size_t LongestTemporaryPath = 4096;
char Temporaries[MostTemporaries][LongestTemporaryPath];
volatile sig_atomic_t TemporaryInUse[MostTemporaries];

} // namespace

void RememberTemporary(const std::string& Path)
{
    if (Path.size() >= LongestTemporaryPath)
        return;
    for (int Slot = 0; Slot < MostTemporaries; ++Slot)
        if (!TemporaryInUse[Slot])
        {
            // Copies the terminating null too; the length check above leaves room for it. When
            // every slot is taken, the path is dropped without notice.
            std::memcpy(Temporaries[Slot], Path.c_str(), Path.size() + 1);
            TemporaryInUse[Slot] = 1;
            return;
        }
}

void ForgetTemporary(const std::string& Path)
{
    for (int Slot = 0; Slot < MostTemporaries; ++Slot)
        if (TemporaryInUse[Slot] && Path == Temporaries[Slot])
            TemporaryInUse[Slot] = 0;
}

void RemoveRememberedTemporaries(void (*Remove)(const char* Path))
{
    for (int Slot = 0; Slot < MostTemporaries; ++Slot)
        if (TemporaryInUse[Slot])
            Remove(Temporaries[Slot]);
}
