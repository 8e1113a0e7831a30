#include "UltraDecompress.h"

#include <cstring>

#include "Memory.h"

const char* const InvalidSignatureText = "Compressed data has an invalid signature";
static const char* const InvalidHeaderText = "Compressed data has an invalid header";
static const char* const CorruptStreamText = "Compressed data is corrupt";

bool ReadPacketHeader(const unsigned char* InflatedData, int32_t InflatedSize, PacketHeader& Header)
{
    return CheckPacketHeader(InflatedData, InflatedSize, Header) == BlockFault::None;
}

bool ReferenceTableBytes(int32_t ReferenceCount, size_t& Bytes)
{
    if (ReferenceCount < 0 || size_t(ReferenceCount) > SIZE_MAX / sizeof(ReferenceRecord))
        return false;
    Bytes = size_t(ReferenceCount) * sizeof(ReferenceRecord);
    return true;
}

// One pass over the tokens: literal bytes go to their place at once, references into the
// table. The format's reader checks every length against what is left before it hands a token
// over.
static bool RunStreamPass(const unsigned char* InflatedData, const PacketHeader& Header, unsigned char* Output,
                          ReferenceRecord* Table)
{
    TokenReader Reader = StartTokens(InflatedData, Header);
    return ReadTokens(
               Reader,
               [Output](uint32_t Position, const unsigned char* Bytes, uint32_t Length) {
                   std::memcpy(Output + Position, Bytes, Length);
               },
               [Table](uint32_t Index, uint32_t Position, uint32_t Length, uint32_t Distance) {
                   Table[Index] = ReferenceRecord{Length, Position + Distance, Position};
               }) == BlockFault::None;
}

// Last record first: an earlier reference may read bytes that a later one supplies. The
// stream pass has made sure that no source overlaps its own target.
static void ApplyReferences(unsigned char* Output, const ReferenceRecord* Table, uint32_t ReferenceCount)
{
    for (uint32_t Index = ReferenceCount; Index-- > 0;)
    {
        const ReferenceRecord& Record = Table[Index];
        if (Record.Length != 0)
            std::memcpy(Output + Record.TargetOffset, Output + Record.SourceOffset, Record.Length);
    }
}

bool ExpandPacket(const unsigned char* InflatedData, int32_t InflatedSize, unsigned char*& ExpandedOutput,
                  int32_t& ExpandedSize, std::string& ErrorText)
{
    ErrorText.clear();
    if (!HasExpandSignature(InflatedData, InflatedSize))
    {
        ErrorText = InvalidSignatureText;
        return false;
    }
    PacketHeader Header;
    if (!ReadPacketHeader(InflatedData, InflatedSize, Header))
    {
        ErrorText = InvalidHeaderText;
        return false;
    }
    ExpandedSize = Header.OutputSize;

    // A table that this address space cannot hold is memory that cannot be had, like any other.
    size_t TableBytes = 0;
    if (!ReferenceTableBytes(Header.ReferenceCount, TableBytes))
        StopOnExhaustedMemory();
    auto* Table = static_cast<ReferenceRecord*>(AllocateBlock(TableBytes));
    auto* Output = static_cast<unsigned char*>(AllocateBlock(size_t(Header.OutputSize)));
    ExpandedOutput = Output;

    // Nothing in the passes can throw; a malformed stream is the only way out of them.
    if (!ExpandInto(InflatedData, Header, Output, Table))
    {
        ReleaseBlock(Output);
        ExpandedOutput = nullptr;
        ReleaseBlock(Table);
        ErrorText = CorruptStreamText;
        return false;
    }
    ReleaseBlock(Table);
    return true;
}

bool ExpandInto(const unsigned char* InflatedData, const PacketHeader& Header, unsigned char* Output,
                ReferenceRecord* Table)
{
    if (!RunStreamPass(InflatedData, Header, Output, Table))
        return false;
    ApplyReferences(Output, Table, uint32_t(Header.ReferenceCount));
    return true;
}
