// The Windows launcher's packet: in the packet section that PackSetup make added to the stub,
// found through the launcher's own image headers as the system has mapped them. The version of
// the section that it reads is the one its mark names, so that the stub reads exactly what it
// tells PackSetup it reads.
#include "PacketSection.h"
#include "Platform.h"
#include "SetupData.h"
#include "Ucs1Format.h"

// The linker's symbol at the image's first byte, its DOS header: where the system mapped it.
extern "C" const IMAGE_DOS_HEADER __ImageBase;
// The stub's mark (EmbeddedItems.S.in).
extern "C" const unsigned char StubMark[];

const unsigned char* StoredPacketAddress = nullptr;
int32_t PacketStoredSize = 0;
int32_t SetupSplitOffset = 0;

bool LocateStoredPacket(std::string& ErrorText)
{
    // The mark's version field follows its eight-byte tag.
    const uint32_t Version = LoadLittleEndian32(StubMark + 8);
    FoundPacket Found;
    const PacketSectionFault Fault =
        FindPacketSection(reinterpret_cast<const unsigned char*>(&__ImageBase), Version, Found);
    if (Fault != PacketSectionFault::None)
    {
        ErrorText = PacketSectionFaultText(Fault);
        return false;
    }
    StoredPacketAddress = Found.Packet;
    PacketStoredSize = Found.StoredSize;
    SetupSplitOffset = Found.SplitOffset;
    return true;
}
