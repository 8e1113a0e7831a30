// Hand-made "ucs1" blocks and stored packets for the tests, the test packets and the fuzz seeds,
// written with the format's own writers (payload/Ucs1Format.h), so that a crafted block or packet
// differs from a real one only where a case means it to.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "Ucs1Format.h"

namespace Ucs1Blocks
{
using Bytes = std::vector<unsigned char>;

inline Bytes Literal(const Bytes& Data)
{
    Bytes Token;
    AppendLiteral(Token, Data.data(), uint32_t(Data.size()));
    return Token;
}

inline Bytes Reference(uint32_t Length, uint32_t Distance)
{
    Bytes Token;
    AppendReference(Token, Length, Distance);
    return Token;
}

inline Bytes Joined(std::initializer_list<Bytes> Pieces)
{
    Bytes Out;
    for (const Bytes& Piece : Pieces)
        Out.insert(Out.end(), Piece.begin(), Piece.end());
    return Out;
}

// A block with the given header fields around Stream, InputSize the true length unless given.
inline Bytes MakeBlock(int32_t OutputSize, int32_t ReferenceCount, const Bytes& Stream,
                       std::optional<int32_t> InputSize = std::nullopt)
{
    Bytes Block(PacketHeaderSize);
    StorePacketHeader(Block.data(),
                      PacketHeader{ExpandSignature, OutputSize,
                                   InputSize.value_or(int32_t(PacketHeaderSize + Stream.size())), ReferenceCount});
    Block.insert(Block.end(), Stream.begin(), Stream.end());
    return Block;
}

// OutputSize bytes from a handful: references that each copy all that follows them (halving in
// length down to Tail's length), then Tail as the one literal. Every reference reads bytes that
// the one after it supplies, so only last-to-first application gives the right output.
inline Bytes DoublingChain(uint32_t OutputSize, const Bytes& Tail)
{
    Bytes Stream;
    int32_t References = 0;
    for (uint32_t Length = OutputSize / 2; Length >= Tail.size(); Length /= 2, ++References)
        AppendReference(Stream, Length, Length);
    AppendLiteral(Stream, Tail.data(), uint32_t(Tail.size()));
    return MakeBlock(int32_t(OutputSize), References, Stream);
}

// A stored packet of Inflated made with zlib's own deflate (not the packer's): InflatedSize, or
// Size in its place, then a zlib stream at Level, with a preset dictionary when one is given.
inline Bytes ZLibPacket(const Bytes& Inflated, int Level = 9, const Bytes& Dictionary = {},
                        std::optional<int32_t> Size = std::nullopt)
{
    z_stream Stream{};
    deflateInit2(&Stream, Level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    if (!Dictionary.empty())
        deflateSetDictionary(&Stream, Dictionary.data(), uInt(Dictionary.size()));
    Bytes Packet(InflatedSizeFieldBytes + deflateBound(&Stream, uLong(Inflated.size())));
    StoreLittleEndian32(Packet.data(), uint32_t(Size.value_or(int32_t(Inflated.size()))));
    Stream.next_in = const_cast<unsigned char*>(Inflated.data());
    Stream.avail_in = uInt(Inflated.size());
    Stream.next_out = Packet.data() + InflatedSizeFieldBytes;
    Stream.avail_out = uInt(Packet.size() - InflatedSizeFieldBytes);
    deflate(&Stream, Z_FINISH);
    Packet.resize(InflatedSizeFieldBytes + Stream.total_out);
    deflateEnd(&Stream);
    return Packet;
}
}  // namespace Ucs1Blocks
