// ReadPacketHeader and the reference table's sizing on any 16 header bytes and any claimed block
// length, up to the largest the fields can hold: the figures that ExpandPacket sizes its blocks
// from before the stream pass looks at a single token. FuzzExpandPacket cannot go there, as it
// expands every block it lets through and so keeps its counts far below what the header check
// accepts. Here no block is expanded, so a count near 2^32 / 12, where a 32-bit table size
// wraps, costs nothing. For an accepted header:
// - its figures are the stored fields, and obey what the stream pass relies on: the stream lies
//   inside the block, no figure is negative, every reference has the two stream bytes that its
//   token takes at least, and OutputSize is no more than the stream can stand for;
// - the table's bytes are exactly ReferenceCount records, and go unsized exactly when they do not
//   fit in size_t; the output's bytes fit in size_t;
// - the block length counts only as room for InputSize.
// And every header that a plain stream could carry (zero-length references, then one literal)
// is accepted.
//
// Input: the 16 header bytes, then the claimed block length (4 bytes, little-endian). An input
// shorter than that is taken as a whole block of its own length.
#include "FuzzTarget.h"
#include "UltraDecompress.h"

namespace
{
constexpr size_t ClaimedLengthBytes = 4;

// Whether StreamBytes can carry ReferenceCount zero-length references ("01 00" each) and one
// literal of OutputSize bytes, the rest filled with zero-length literals ("00" each).
bool PlainStreamFits(int64_t StreamBytes, int64_t ReferenceCount, int64_t OutputSize)
{
    const int64_t LiteralBytes =
        OutputSize == 0 ? 0 : int64_t(VarIntSize(TokenHead(uint32_t(OutputSize), false))) + OutputSize;
    return 2 * ReferenceCount + LiteralBytes <= StreamBytes;
}

// Whether StreamBytes with ReferenceCount references can stand for OutputSize bytes: literal
// bytes count one for one, and each reference at most doubles what follows it.
bool Describable(int64_t StreamBytes, int32_t ReferenceCount, int32_t OutputSize)
{
    int64_t Most = StreamBytes;
    for (int32_t Reference = 0; Reference < ReferenceCount && Most > 0 && Most < OutputSize; ++Reference)
        Most *= 2;
    return OutputSize <= Most;
}

// Whether Value survives the trip through size_t unchanged.
bool FitsSize(uint64_t Value)
{
    return uint64_t(size_t(Value)) == Value;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const bool WholeBlock = Size < size_t(PacketHeaderSize) + ClaimedLengthBytes;
    const size_t HeaderBytes = WholeBlock ? Size : size_t(PacketHeaderSize);
    const auto Claimed = int32_t(WholeBlock ? uint32_t(Size) : LoadLittleEndian32(Data + PacketHeaderSize));
    // Only the header's bytes exist, whatever length is claimed: a read past them faults.
    const auto Header = ExactCopy(Data, HeaderBytes);
    PacketHeader Read{};
    const bool Accepted = ReadPacketHeader(Header.get(), Claimed, Read);

    // The fields as they are stored, for a header of whole fields.
    const PacketHeader Stored = HeaderBytes >= size_t(PacketHeaderSize) ? LoadPacketHeader(Data) : PacketHeader{};
    if (HeaderBytes >= size_t(PacketHeaderSize))
    {
        if (Stored.InputSize >= PacketHeaderSize && Stored.InputSize <= Claimed && Stored.OutputSize >= 0 &&
            Stored.ReferenceCount >= 0 &&
            PlainStreamFits(int64_t(Stored.InputSize) - PacketHeaderSize, Stored.ReferenceCount, Stored.OutputSize))
            FuzzRequire(Accepted, "a header that a plain stream can carry is accepted");
    }
    if (!Accepted)
        return 0;

    FuzzRequire(HeaderBytes >= size_t(PacketHeaderSize) && Claimed >= PacketHeaderSize,
                "only a block with a whole header has one");
    FuzzRequire(Read.Signature == Stored.Signature && Read.OutputSize == Stored.OutputSize &&
                    Read.InputSize == Stored.InputSize && Read.ReferenceCount == Stored.ReferenceCount,
                "the header holds the stored fields");
    FuzzRequire(Read.InputSize >= PacketHeaderSize && Read.InputSize <= Claimed, "the stream lies inside the block");
    FuzzRequire(Read.OutputSize >= 0 && Read.ReferenceCount >= 0, "no figure is negative");
    const int64_t StreamBytes = int64_t(Read.InputSize) - PacketHeaderSize;
    FuzzRequire(2 * int64_t(Read.ReferenceCount) <= StreamBytes, "every reference has its two stream bytes");
    FuzzRequire(Describable(StreamBytes, Read.ReferenceCount, Read.OutputSize),
                "OutputSize is no more than the stream can stand for");

    const uint64_t RecordBytes = uint64_t(Read.ReferenceCount) * sizeof(ReferenceRecord);
    size_t TableBytes = 1;
    if (ReferenceTableBytes(Read.ReferenceCount, TableBytes))
        FuzzRequire(FitsSize(RecordBytes) && uint64_t(TableBytes) == RecordBytes, "a sized table holds every record");
    else
        FuzzRequire(!FitsSize(RecordBytes), "only a table whose bytes do not fit in size_t goes unsized");
    FuzzRequire(FitsSize(uint64_t(Read.OutputSize)), "the output's bytes fit in size_t");

    PacketHeader Again{};
    FuzzRequire(ReadPacketHeader(Header.get(), Read.InputSize, Again), "a block of just InputSize bytes will do");
    FuzzRequire(!ReadPacketHeader(Header.get(), Read.InputSize - 1, Again), "a block one byte short of it will not");
    return 0;
}
