// The launcher's general allocator for its large blocks (the inflated packet, the expanded
// output and the reference table). Running out of memory is not a failure the launcher
// reports: it stops the process at once with exit status 203, without any cleanup.
//
// What a program does when memory runs out is its own: every program that links the allocator
// links one StopOnExhaustedMemory beside it. The launcher's (TalvorinLauncherMemoryStop,
// ExhaustedMemory.cpp) is the box and 203; the packer, which runs the launcher's stages on this
// allocator, has its own (PackSetupMemoryStop, tools/PackerMemory.cpp).
#pragma once
#include <cstddef>

// Never returns null: when the block cannot be had, StopOnExhaustedMemory.
void* AllocateBlock(size_t Size);

// Releases a block from AllocateBlock; null is allowed and does nothing.
void ReleaseBlock(void* Block);

// What exhausted memory does; it never returns. The launcher's: a plain box, then exit status 203.
[[noreturn]] void StopOnExhaustedMemory();

// Routes failed operator new (texts growing, records) to StopOnExhaustedMemory.
void InstallMemoryHandler();

constexpr unsigned ExhaustedMemoryExitCode = 203;
