// The stored packet and the "ucs1" block inside it, stated once in code: the signature, the
// header layout, the packet's size field, the little-endian fields, the integers, and the one
// token reader that says why a block is malformed. payload/FORMAT.md states the same in prose.
// The expansion, the inflate stage, the encoder, the packet tools, the tests and the fuzz
// targets all read and write the format through this module and nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// --- Fields ------------------------------------------------------------------------------------

// Every multi-byte field of the stored data is little-endian.
inline uint32_t LoadLittleEndian32(const unsigned char* Bytes)
{
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}

inline void StoreLittleEndian32(unsigned char* Bytes, uint32_t Value)
{
    for (int Index = 0; Index < 4; ++Index)
        Bytes[Index] = static_cast<unsigned char>(Value >> (8 * Index));
}

// --- The stored packet ---------------------------------------------------------------------------

// The packet opens with InflatedSize, a signed 32-bit field of this many bytes; the zlib stream
// of the block follows it.
constexpr int32_t InflatedSizeFieldBytes = 4;

// --- The block header ----------------------------------------------------------------------------

constexpr uint32_t ExpandSignature = 0x31736375;  // "ucs1", little-endian
constexpr int32_t PacketHeaderSize = 16;

struct PacketHeader
{
    uint32_t Signature;
    int32_t OutputSize;
    int32_t InputSize;
    int32_t ReferenceCount;
};

// The four fields as they stand, from a block of at least PacketHeaderSize bytes. Always inlined:
// as a call, it makes the i686 launcher's image grow by a step of its file alignment (512 bytes).
[[gnu::always_inline]] inline PacketHeader LoadPacketHeader(const unsigned char* Block)
{
    return PacketHeader{LoadLittleEndian32(Block), int32_t(LoadLittleEndian32(Block + 4)),
                        int32_t(LoadLittleEndian32(Block + 8)), int32_t(LoadLittleEndian32(Block + 12))};
}

void StorePacketHeader(unsigned char* Block, const PacketHeader& Header);

// True when a block of BlockSize bytes opens with the signature.
inline bool HasExpandSignature(const unsigned char* Block, int32_t BlockSize)
{
    return BlockSize >= 4 && LoadLittleEndian32(Block) == ExpandSignature;
}

// --- Integers --------------------------------------------------------------------------------

// Reads one integer (seven bits a byte, least significant group first, one to five bytes) at
// Read and advances Read past it. False when the integer runs past End or is longer than 32
// bits; Read is then somewhere before End and must not be used further.
inline bool ReadVarInt(const unsigned char*& Read, const unsigned char* End, uint32_t& Value)
{
    uint32_t Result = 0;
    for (int Shift = 0; Shift <= 28; Shift += 7)
    {
        if (Read == End)
            return false;
        const unsigned Group = *Read++;
        // The fifth byte carries bits 28 to 31 only and cannot continue.
        if (Shift == 28 && Group > 0x0F)
            return false;
        Result |= uint32_t(Group & 0x7F) << Shift;
        if ((Group & 0x80) == 0)
        {
            Value = Result;
            return true;
        }
    }
    return false;
}

// Bytes that AppendVarInt takes for Value (its shortest form): 1 to 5.
inline uint32_t VarIntSize(uint32_t Value)
{
    uint32_t Bytes = 1;
    while (Value >= 0x80)
    {
        Value >>= 7;
        ++Bytes;
    }
    return Bytes;
}

// Appends Value in its shortest form.
void AppendVarInt(std::vector<unsigned char>& Block, uint32_t Value);

// --- Tokens ----------------------------------------------------------------------------------

// The integer that opens a token: its Length and its kind in the lowest bit.
inline uint32_t TokenHead(uint32_t Length, bool IsReference)
{
    return Length << 1 | (IsReference ? 1u : 0u);
}

// Appends a literal token of Length bytes from Bytes, or a reference token.
void AppendLiteral(std::vector<unsigned char>& Block, const unsigned char* Bytes, uint32_t Length);
void AppendReference(std::vector<unsigned char>& Block, uint32_t Length, uint32_t Distance);

// --- Reading a block -------------------------------------------------------------------------

// Why a block is malformed: the rules of payload/FORMAT.md, section 6, in their order (rule 11
// has two faults). The first six are faults of the header, found before anything is allocated
// for the block; the rest are faults of the token stream.
enum class BlockFault
{
    None,
    NoSignature,
    HeaderCut,
    InputSizeOutsideBlock,
    NegativeField,
    MoreReferencesThanTheStreamHolds,
    MoreOutputThanTheStreamDescribes,
    IntegerCut,
    TokenPastOutputSize,
    LiteralPastInputSize,
    ReferenceBeyondReferenceCount,
    SourceOverlapsTarget,
    SourceLeavesOutput,
    OutputShort,
    ReferencesShort,
};

// What the fault means, as a phrase for a message.
const char* BlockFaultText(BlockFault Fault);

// The header of a block of BlockSize bytes, checked against the block: InputSize inside it and
// past the header, no negative field, and no more references or output than the stream's bytes
// could describe, so that a header is refused before anything is allocated for it. The
// signature is read, not tested (HasExpandSignature).
BlockFault CheckPacketHeader(const unsigned char* Block, int32_t BlockSize, PacketHeader& Header);

// A walk over the tokens of a block whose header CheckPacketHeader accepted: where it has got to
// in the stream (Read; TokenStart, where the token being read began) and in the output
// (Position), and how many references it has met.
struct TokenReader
{
    const unsigned char* Read;
    const unsigned char* End;
    uint32_t OutputSize;
    uint32_t Position;
    uint32_t ReferenceCount;
    uint32_t References;
    const unsigned char* TokenStart;
};

inline TokenReader StartTokens(const unsigned char* Block, const PacketHeader& Header)
{
    const unsigned char* const Stream = Block + PacketHeaderSize;
    return TokenReader{Stream, Block + Header.InputSize, uint32_t(Header.OutputSize), 0,
                       uint32_t(Header.ReferenceCount), 0, Stream};
}

// After the last token: the tokens must have made the whole output and every counted reference.
inline BlockFault FinishTokens(const TokenReader& Reader)
{
    if (Reader.Position != Reader.OutputSize)
        return BlockFault::OutputShort;
    if (Reader.References != Reader.ReferenceCount)
        return BlockFault::ReferencesShort;
    return BlockFault::None;
}

// Reads the tokens front to back and hands each to the caller as it is read:
// Literal(Position, Bytes, Length) for a literal, whose Length bytes at Bytes are the output's
// bytes from Position on; Reference(Index, Position, Length, Distance) for the Index-th
// reference (from 0), whose source is Position + Distance. Every length is checked against what
// is left of the stream and of the output before a token is handed out, so a literal's bytes may
// be copied to the output at once, and a reference's source and target lie inside the output
// without overlapping. Answers the first fault, with Reader.TokenStart at the token that has it,
// or FinishTokens' verdict after the last token.
template <typename OnLiteral, typename OnReference>
inline BlockFault ReadTokens(TokenReader& Reader, OnLiteral&& Literal, OnReference&& Reference)
{
    while (Reader.Read < Reader.End)
    {
        Reader.TokenStart = Reader.Read;
        uint32_t Head;
        if (!ReadVarInt(Reader.Read, Reader.End, Head))
            return BlockFault::IntegerCut;
        const uint32_t Length = Head >> 1;
        const uint32_t Position = Reader.Position;
        if (Length > Reader.OutputSize - Position)
            return BlockFault::TokenPastOutputSize;
        if ((Head & 1) == 0)
        {
            if (Length > size_t(Reader.End - Reader.Read))
                return BlockFault::LiteralPastInputSize;
            Literal(Position, Reader.Read, Length);
            Reader.Read += Length;
        }
        else
        {
            uint32_t Distance;
            if (!ReadVarInt(Reader.Read, Reader.End, Distance))
                return BlockFault::IntegerCut;
            if (Reader.References == Reader.ReferenceCount)
                return BlockFault::ReferenceBeyondReferenceCount;
            // The source must lie wholly after the target and inside the output; a reference of
            // no length copies nothing and may point anywhere.
            if (Length != 0 && (Distance < Length || Distance > Reader.OutputSize - Position - Length))
                return Distance < Length ? BlockFault::SourceOverlapsTarget : BlockFault::SourceLeavesOutput;
            Reference(Reader.References++, Position, Length, Distance);
        }
        Reader.Position = Position + Length;
    }
    return FinishTokens(Reader);
}
