// The POSIX launcher's packet, embedded with its sizes when it is built (EmbeddedItems.S.in).
#include "SetupData.h"

extern "C" const unsigned char EmbeddedPacket[];
extern "C" const int32_t EmbeddedPacketSize;
extern "C" const int32_t EmbeddedSplitOffset;

const unsigned char* StoredPacketAddress = nullptr;
int32_t PacketStoredSize = 0;
int32_t SetupSplitOffset = 0;

bool LocateStoredPacket(std::string&)
{
    StoredPacketAddress = EmbeddedPacket;
    PacketStoredSize = EmbeddedPacketSize;
    SetupSplitOffset = EmbeddedSplitOffset;
    return true;
}
