// How a Windows launcher made from a stub carries its packet, stated once in code: the packet
// section that PackSetup make adds to the stub's program image, the record that opens it, and the
// stub's mark, which says that an image is a stub and which version of the section it reads. The
// launcher finds its packet with FindPacketSection; PackSetup writes the section and checks its
// result with the same procedure. payload/FORMAT.md states the same in prose.
#pragma once
#include <cstdint>

#include "PacketSectionVersion.h"

// --- The packet section ------------------------------------------------------------------------

// Its name in the section table: eight bytes, no terminating zero.
extern const unsigned char PacketSectionName[8];

// Initialised data, readable, nothing else.
constexpr uint32_t PacketSectionCharacteristics = 0x40000040;

constexpr uint32_t PacketSectionVersion = PACKET_SECTION_VERSION;

// The section opens with this record (little-endian fields); the stored packet follows it.
//   0  8  signature "TalvPack"
//   8  4  the section format's version
//  12  4  PacketStoredSize, signed: the stored packet's length
//  16  4  SetupSplitOffset, signed: the setup program's length, where the output divides
constexpr uint32_t PacketRecordSize = 20;
extern const unsigned char PacketRecordSignature[8];

struct PacketRecord
{
    uint32_t Version;
    int32_t StoredSize;
    int32_t SplitOffset;
};

// The signature and the three fields into PacketRecordSize bytes at Record.
void StorePacketRecord(unsigned char* Record, const PacketRecord& Fields);

// --- The stub's mark -----------------------------------------------------------------------------

// Sixteen constant bytes in the stub's image: the tag "TalvStub", the version of the packet
// section that the stub reads, and that version's complement. A program that merely holds the
// tag (PackSetup itself) does not hold the complement beside it.
constexpr uint32_t StubMarkSize = 16;
extern const unsigned char StubMarkTag[8];

// True when the StubMarkSize bytes at Mark are a mark; Version is then the version it names.
bool ReadStubMark(const unsigned char* Mark, uint32_t& Version);

// --- Finding the packet in a mapped image --------------------------------------------------------

enum class PacketSectionFault
{
    None,
    ImageHeaders,    // the image's own headers do not hold together
    NoSection,       // no section of the packet section's name: a stub
    OutsideImage,    // the section reaches past the image
    CutShort,        // the record, or the packet it announces, reaches past the section
    Signature,       // the record does not open with its signature
    OtherVersion,    // the record is of another version than the one read
    Sizes,           // a negative size
};

// The launcher's text for a fault, after "Failed to find packet: ".
const char* PacketSectionFaultText(PacketSectionFault Fault);

struct FoundPacket
{
    const unsigned char* Packet = nullptr;
    int32_t StoredSize = 0;
    int32_t SplitOffset = 0;
};

// The loader maps at least an image's first page, whatever its headers say: the bytes that may
// be read before SizeOfImage is known.
constexpr uint32_t ImageFirstPageSize = 4096;

// Checks the record at the start of a packet section of SectionSize bytes, of version Version,
// and that the packet it announces fits the section. On success Found holds the packet and its
// sizes.
PacketSectionFault ReadPacketRecord(const unsigned char* Record, uint32_t SectionSize, uint32_t Version,
                                    FoundPacket& Found);

// Finds the packet section of the program image that the system has mapped at Image (PE32 or
// PE32+: the fields read lie at the same offsets in both), and checks that the section lies
// inside the image and that its record, of version Version, and the packet fit inside it. Reads
// nothing of the image before it has checked that the bytes lie inside ImageFirstPageSize or,
// once read, SizeOfImage. On success Found holds the packet and its sizes.
PacketSectionFault FindPacketSection(const unsigned char* Image, uint32_t Version, FoundPacket& Found);
