/*
 * Writes a block's header and tokens in the form that LoadPacketHeader and ReadTokens read, names
 * each BlockFault, and checks a block's header against the block's size. A literal token is its
 * head then its bytes, a reference its head then its distance, each integer seven bits a byte,
 * least significant group first. CheckPacketHeader tests in BlockFault's order and answers the
 * first fault.
 */
#include "Ucs1Format.h"

void StorePacketHeader(unsigned char* Block, const PacketHeader& Header)
{
    StoreLittleEndian32(Block, Header.Signature);
    StoreLittleEndian32(Block + 4, uint32_t(Header.OutputSize));
    StoreLittleEndian32(Block + 8, uint32_t(Header.InputSize));
    StoreLittleEndian32(Block + 12, uint32_t(Header.ReferenceCount));
}

// 300 (0x12C) goes out as 0xAC 0x02: the low seven bits with the continuation bit, then 2; a
// 32-bit value takes at most five bytes, the most ReadVarInt accepts.
void AppendVarInt(std::vector<unsigned char>& Block, uint32_t Value)
{
    while (Value >= 0x80)
    {
        Block.push_back(static_cast<unsigned char>(Value | 0x80));
        Value >>= 7;
    }
    Block.push_back(static_cast<unsigned char>(Value));
}

void AppendLiteral(std::vector<unsigned char>& Block, const unsigned char* Bytes, uint32_t Length)
{
    // A literal of 3 bytes opens with the head 6 (lowest bit clear), one byte long, then the three
    // bytes.
    AppendVarInt(Block, TokenHead(Length, false));
    Block.insert(Block.end(), Bytes, Bytes + Length);
}

void AppendReference(std::vector<unsigned char>& Block, uint32_t Length, uint32_t Distance)
{
    // A reference of Length 4 at Distance 10 is the head 9 then 10: two bytes, the least a
    // reference takes.
    AppendVarInt(Block, TokenHead(Length, true));
    AppendVarInt(Block, Distance);
}

const char* BlockFaultText(BlockFault Fault)
{
    switch (Fault)
    {
    case BlockFault::None: return "the block is well-formed";
    case BlockFault::NoSignature: return "the block does not start with the ucs1 signature";
    case BlockFault::HeaderCut: return "the block is shorter than its 16-byte header";
    case BlockFault::InputSizeOutsideBlock: return "InputSize lies inside the header or past the end of the block";
    case BlockFault::NegativeField: return "OutputSize or ReferenceCount is negative";
    case BlockFault::MoreReferencesThanTheStreamHolds:
        return "ReferenceCount is more than the stream's bytes could hold (two bytes a reference at least)";
    case BlockFault::MoreOutputThanTheStreamDescribes: return "OutputSize is more than the stream could describe";
    case BlockFault::IntegerCut: return "an integer runs past InputSize or is longer than 32 bits";
    case BlockFault::TokenPastOutputSize: return "a token runs past OutputSize";
    case BlockFault::LiteralPastInputSize: return "a literal runs past InputSize";
    case BlockFault::ReferenceBeyondReferenceCount: return "the stream holds more references than ReferenceCount";
    case BlockFault::SourceOverlapsTarget: return "a reference's source overlaps its target";
    case BlockFault::SourceLeavesOutput: return "a reference's source runs past the end of the output";
    case BlockFault::OutputShort: return "the tokens make fewer bytes than OutputSize";
    case BlockFault::ReferencesShort: return "the stream holds fewer references than ReferenceCount";
    }
    // For values outside the enumeration.
    return "unknown fault";
}

// The most output StreamBytes of tokens with ReferenceCount references can stand for. A
// reference's source lies wholly after its target and inside the output, so each reference
// at most doubles what follows it; everything else comes from literal bytes, which the stream
// carries one for one.
static int64_t MostDescribableOutput(int64_t StreamBytes, int32_t ReferenceCount)
{
    // From 31 references on, the bound is at least 2^31 times the stream's bytes; below that the
    // shift stays under 2^61 and cannot overflow int64_t.
    if (ReferenceCount >= 31)
        return INT32_MAX;
    // Ten stream bytes with two references describe at most 10 << 2 = 40 output bytes.
    const int64_t Most = StreamBytes << ReferenceCount;
    return Most < INT32_MAX ? Most : INT32_MAX;
}

BlockFault CheckPacketHeader(const unsigned char* Block, int32_t BlockSize, PacketHeader& Header)
{
    if (BlockSize < PacketHeaderSize)
        return BlockFault::HeaderCut;
    Header = LoadPacketHeader(Block);
    // An InputSize of 16 is an empty stream; then no reference and no output byte can pass the
    // checks below.
    if (Header.InputSize < PacketHeaderSize || Header.InputSize > BlockSize)
        return BlockFault::InputSizeOutsideBlock;
    // Refused here so that StartTokens' conversions to uint32_t keep the values.
    if (Header.OutputSize < 0 || Header.ReferenceCount < 0)
        return BlockFault::NegativeField;
    // Every reference token takes at least two bytes; refuse what the stream cannot hold
    // before anything is allocated for it.
    const int64_t StreamBytes = Header.InputSize - PacketHeaderSize;
    // Seven stream bytes hold at most three references.
    if (Header.ReferenceCount > StreamBytes / 2)
        return BlockFault::MoreReferencesThanTheStreamHolds;
    if (Header.OutputSize > MostDescribableOutput(StreamBytes, Header.ReferenceCount))
        return BlockFault::MoreOutputThanTheStreamDescribes;
    return BlockFault::None;
}
