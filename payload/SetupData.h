// The stored packet: a 4-byte little-endian InflatedSize, then one zlib stream of a "ucs1"
// block whose expansion is the setup program followed by its package file (payload/FORMAT.md).
// Where the launcher finds it depends on the platform, behind LocateStoredPacket: on POSIX it is
// embedded with its sizes when the launcher is built (EmbeddedSetupData.cpp); a Windows launcher
// is a stub to which PackSetup make has added the packet section, and finds it there through its
// own image headers (ImageSetupData.cpp, payload/PacketSection.h). Either way the packet stays
// constant bytes of the program image.
#pragma once
#include <cstdint>
#include <string>

// Set by LocateStoredPacket and not changed after it.
extern const unsigned char* StoredPacketAddress;
extern int32_t PacketStoredSize;
// The size of the setup program: where the expanded output divides into the two files.
extern int32_t SetupSplitOffset;

// Finds the packet and its sizes. False, with ErrorText set, when the launcher carries none that
// it can use; nothing has been read outside the launcher's image then.
bool LocateStoredPacket(std::string& ErrorText);
