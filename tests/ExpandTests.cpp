// The "ucs1" expansion: well-formed blocks expand exactly, malformed ones are refused without a
// read or write outside their blocks (the sanitizer build watches every case here).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Memory.h"
#include "Ucs1Blocks.h"
#include "UltraDecompress.h"

namespace
{
using Ucs1Blocks::Bytes;
using Ucs1Blocks::MakeBlock;

// What one call of ExpandPacket left behind, with the output block copied out so that the block
// can be released before the result is returned.
struct Expansion
{
    bool Result;
    Bytes Output;
    // Starts at -7, so a refusal that leaves the caller's size alone can be told from one that
    // writes it.
    int32_t OutputSize;
    std::string ErrorText;
    // True when ExpandPacket set the output pointer, whatever it returned; every refusal case
    // requires it false, so no caller is left holding a block after a failure.
    bool OutputHanded;
};

// Runs the expansion on an exactly sized copy, so that any read past InflatedSize is caught.
Expansion Expand(const Bytes& Block, int32_t InflatedSize = -1)
{
    // A negative InflatedSize means the block's own length. A smaller one copies only the block's
    // first InflatedSize bytes, so a token read past them lands outside the allocation, where the
    // sanitizer reports it.
    const size_t Size = InflatedSize >= 0 ? size_t(InflatedSize) : Block.size();
    std::vector<unsigned char> Exact(Block.begin(), Block.begin() + std::min(Size, Block.size()));
    // A zero-length request is made as one byte so that Input still points at a real allocation,
    // while ExpandPacket is still told 0.
    auto* Input = new unsigned char[Size ? Size : 1];
    std::memcpy(Input, Exact.data(), Exact.size());
    // Sentinels: -7 and "left over" show whether ExpandPacket wrote the size and the error text.
    Expansion Result{false, {}, -7, "left over", false};
    unsigned char* Output = nullptr;
    Result.Result = ExpandPacket(Input, int32_t(Size), Output, Result.OutputSize, Result.ErrorText);
    Result.OutputHanded = Output != nullptr;
    if (Output != nullptr)
    {
        // Copied before ReleaseBlock, because the block is freed here and the result outlives this
        // function.
        Result.Output.assign(Output, Output + Result.OutputSize);
        ReleaseBlock(Output);
    }
    delete[] Input;
    return Result;
}

// The worked example of payload/FORMAT.md.
const Bytes WorkedExample = {0x75, 0x63, 0x73, 0x31, 0x06, 0x00, 0x00, 0x00, 0x17, 0x00, 0x00, 0x00,
                             0x02, 0x00, 0x00, 0x00, 0x05, 0x02, 0x05, 0x02, 0x04, 0x41, 0x42};

// Each byte gives seven bits, lowest first, and a set top bit asks for another byte: 0x96 0x01 is
// 0x16 + 1 × 128 = 150. A redundant zero group (0x80 0x00) is still consumed, and a byte after the
// integer's end is left unread.
TEST(ReadVarInt, ReadsEveryWellFormedLength)
{
    struct Case
    {
        Bytes Input;
        uint32_t Value;
        size_t Consumed;
    };
    const Case Cases[] = {
        {{0x05}, 5, 1},
        {{0x7F}, 127, 1},
        {{0x80, 0x01}, 128, 2},
        {{0x96, 0x01}, 150, 2},
        {{0x80, 0x00}, 0, 2},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295u, 5},
        {{0x05, 0xFF}, 5, 1},
    };
    for (const Case& C : Cases)
    {
        const unsigned char* Read = C.Input.data();
        uint32_t Value = 0;
        // The reader advances Read in place; its distance from the start is the count of bytes
        // consumed.
        ASSERT_TRUE(ReadVarInt(Read, C.Input.data() + C.Input.size(), Value));
        EXPECT_EQ(Value, C.Value);
        EXPECT_EQ(size_t(Read - C.Input.data()), C.Consumed);
    }
}

// Refused: empty input, a continuation bit on the last byte, four bytes that all continue, a fifth
// byte above 0x0F (four bytes give 4 × 7 = 28 bits, so only 4 bits are left in 32), and a sixth
// byte of any value.
TEST(ReadVarInt, RefusesWhatRunsPastTheEndOrBeyond32Bits)
{
    const Bytes Cases[] = {{}, {0x80}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0x10},
                           {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}};
    for (const Bytes& Input : Cases)
    {
        const unsigned char* Read = Input.data();
        // Left unset: a refusal need not write Value, and the test does not read it.
        uint32_t Value;
        EXPECT_FALSE(ReadVarInt(Read, Input.data() + Input.size(), Value)) << Input.size();
    }
}

// Each of the example's two references reads the two bytes after it, so the later one must be
// filled before the earlier can copy from it.
TEST(ExpandPacket, WorkedExampleAppliesReferencesLastToFirst)
{
    const Expansion Result = Expand(WorkedExample);
    ASSERT_TRUE(Result.Result) << Result.ErrorText;
    EXPECT_EQ(Result.Output, (Bytes{0x41, 0x42, 0x41, 0x42, 0x41, 0x42}));
    EXPECT_EQ(Result.OutputSize, 6);
    // The sentinel "left over" is gone: a success clears the error text rather than leaving it as
    // it was.
    EXPECT_EQ(Result.ErrorText, "");
}

TEST(ExpandPacket, WellFormedEdgeCases)
{
    struct Case
    {
        const char* Name;
        Bytes Block;
        int32_t InflatedSize;
        Bytes Output;
    };
    Bytes Long5;  // a reference of Length 3 written with a redundant five-byte integer
    for (int Byte : {0x87, 0x80, 0x80, 0x80, 0x00})
        Long5.push_back(static_cast<unsigned char>(Byte));
    // Then distance 3, so the reference copies the three bytes of the literal that follows it.
    AppendVarInt(Long5, 3);
    // 0x06 opens the 3-byte literal "xyz", which fills the output's second half.
    Long5.insert(Long5.end(), {0x06, 'x', 'y', 'z'});
    // The worked example's tokens with two bytes after InputSize; the expansion must stop at
    // InputSize and ignore them.
    Bytes Padded = MakeBlock(6, 2, {0x05, 0x02, 0x05, 0x02, 0x04, 0x41, 0x42});
    Padded.insert(Padded.end(), {0xDE, 0xAD});
    // Forms the reader must accept: zero-length literals, zero-length references whose distance
    // (here 0x7F) is never used, a reference whose distance equals its length so that source and
    // target only touch, integers with redundant zero groups up to five bytes, and a buffer longer
    // than InputSize.
    const Case Cases[] = {
        {"EmptyOutput", MakeBlock(0, 0, {}), -1, {}},
        {"ZeroLengthLiteral", MakeBlock(2, 0, {0x00, 0x04, 'a', 'b', 0x00}), -1, {'a', 'b'}},
        {"ZeroLengthReference", MakeBlock(2, 1, {0x01, 0x7F, 0x04, 'a', 'b'}), -1, {'a', 'b'}},
        {"DistanceEqualsLength", MakeBlock(4, 1, {0x05, 0x02, 0x04, 'a', 'b'}), -1, {'a', 'b', 'a', 'b'}},
        {"RedundantZeroGroup", MakeBlock(1, 0, {0x82, 0x00, 'q'}), -1, {'q'}},
        {"FiveByteInteger", MakeBlock(6, 1, Long5), -1, {'x', 'y', 'z', 'x', 'y', 'z'}},
        {"InflatedSizeLargerThanInputSize", Padded, int32_t(Padded.size()), {0x41, 0x42, 0x41, 0x42, 0x41, 0x42}},
    };
    for (const Case& C : Cases)
    {
        const Expansion Result = Expand(C.Block, C.InflatedSize);
        EXPECT_TRUE(Result.Result) << C.Name << ": " << Result.ErrorText;
        EXPECT_EQ(Result.Output, C.Output) << C.Name;
        EXPECT_EQ(Result.ErrorText, "") << C.Name;
    }
}

// One bit flipped in each of the four signature bytes must be refused before anything is allocated
// or written: Output still points at Marker and OutputSize stays -7, so a caller's variables
// survive a refusal.
TEST(ExpandPacket, SignatureMismatchAllocatesNothingAndLeavesTheOutputsAlone)
{
    for (size_t Index = 0; Index < 4; ++Index)
    {
        Bytes Block = WorkedExample;
        Block[Index] ^= 0x01;
        unsigned char Marker;
        unsigned char* Output = &Marker;
        int32_t OutputSize = -7;
        std::string Text = "left over";
        EXPECT_FALSE(ExpandPacket(Block.data(), int32_t(Block.size()), Output, OutputSize, Text));
        EXPECT_EQ(Text, "Compressed data has an invalid signature");
        EXPECT_EQ(Output, &Marker);
        EXPECT_EQ(OutputSize, -7);
    }
}

// Each block is wrong in one way. Every refusal must give a text and hand out no block, so no
// caller can be left with a block to release after a failure.
TEST(ExpandPacket, RefusesMalformedBlocks)
{
    struct Case
    {
        const char* Name;
        Bytes Block;
        int32_t InflatedSize;
    };
    Bytes Truncated = WorkedExample;
    // Ten bytes keep the signature and only part of the 16-byte header.
    Truncated.resize(10);
    // The header is 16 bytes, so InputSize 15 cuts into it and 40 runs past a 19-byte block. The
    // distance 0xFF 0xFF 0xFF 0xFF 0x0F is 4294967295, far past a 4-byte output. In the last case
    // the 19 bytes are handed over but InputSize is 18, so the literal's last byte at offset 18
    // lies past InputSize while still inside the buffer.
    const Case Cases[] = {
        {"ShorterThanSignature", {'u', 'c', 's'}, -1},
        {"TruncatedHeader", Truncated, -1},
        {"InputSizeBelowHeader", MakeBlock(0, 0, {}, 15), -1},
        {"InputSizePastBlock", MakeBlock(2, 0, {0x04, 'a', 'b'}, 40), -1},
        {"NegativeOutputSize", MakeBlock(-1, 0, {}), -1},
        {"NegativeReferenceCount", MakeBlock(0, -1, {}), -1},
        {"MoreReferencesThanTheStreamHolds", MakeBlock(4, 100, {0x05, 0x02, 0x04, 'a', 'b'}), -1},
        {"OutputTheStreamCannotDescribe", MakeBlock(1 << 20, 0, {0x04, 'a', 'b'}), -1},
        {"LiteralPastInputSize", MakeBlock(4, 0, {0x08, 'a', 'b'}), -1},
        {"LiteralPastOutputSize", MakeBlock(1, 0, {0x04, 'a', 'b'}), -1},
        {"IntegerPastInputSize", MakeBlock(2, 0, {0x04, 'a', 'b', 0x80}), -1},
        {"DistanceMissing", MakeBlock(4, 1, {0x04, 'a', 'b', 0x05}), -1},
        {"SixByteInteger", MakeBlock(1, 0, {0x82, 0x80, 0x80, 0x80, 0x80, 0x00, 'q'}), -1},
        {"IntegerBeyond32Bits", MakeBlock(1, 0, {0x82, 0x80, 0x80, 0x80, 0x10, 'q'}), -1},
        {"FewerReferencesThanCounted", MakeBlock(4, 2, {0x05, 0x02, 0x04, 'a', 'b'}), -1},
        {"MoreReferencesThanCounted", MakeBlock(6, 1, {0x05, 0x02, 0x05, 0x02, 0x04, 'a', 'b'}), -1},
        {"LengthsShortOfOutputSize", MakeBlock(5, 0, {0x04, 'a', 'b'}), -1},
        {"ReferenceSourceLeavesOutput", MakeBlock(4, 1, {0x05, 0x03, 0x04, 'a', 'b'}), -1},
        {"ReferenceOverlapsItsTarget", MakeBlock(4, 1, {0x05, 0x01, 0x04, 'a', 'b'}), -1},
        {"ReferenceLongerThanOutput", MakeBlock(4, 1, {0x0B, 0x05, 0x04, 'a', 'b'}), -1},
        {"HugeReferenceDistance", MakeBlock(4, 1, {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x04, 'a', 'b'}), -1},
        {"TokenRunsPastInputSizeIntoPadding", MakeBlock(2, 0, {0x04, 'a', 'b'}, 18), 19},
    };
    for (const Case& C : Cases)
    {
        const Expansion Result = Expand(C.Block, C.InflatedSize);
        EXPECT_FALSE(Result.Result) << C.Name;
        // No case may leave a block behind, even one that fails late in the token stream.
        EXPECT_FALSE(Result.OutputHanded) << C.Name;
        EXPECT_NE(Result.ErrorText, "") << C.Name;
    }
}

TEST(ExpandPacket, LongChainsAndOverlappingSourcesExpandLikeTheNaiveRule)
{
    // Output of 4096 bytes: a 16-byte literal at the end and references before it that each
    // copy everything after themselves, so every reference reads the one after it.
    const int32_t Size = 4096;
    const Bytes Tail = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    const Expansion Result = Expand(Ucs1Blocks::DoublingChain(Size, Tail));
    ASSERT_TRUE(Result.Result) << Result.ErrorText;
    // Each reference copies everything after itself, so the 16-byte tail repeats back to offset 0
    // and byte Index is 'A' + Index % 16.
    for (int32_t Index = 0; Index < Size; ++Index)
        ASSERT_EQ(Result.Output[size_t(Index)], 'A' + Index % 16) << Index;
}

// The reference table holds 12 bytes a record. A header may count more references than a 32-bit
// address space can hold records for, while its stream still has room for every one (two bytes
// each, zero-length): the table's size must not wrap to a small block that the stream pass then
// writes far past. Such a table is memory that cannot be had: the process stops with 203.
TEST(ReferenceTableBytes, GivesTheBytesOnlyWhereSizeTHoldsThem)
{
    // On a 32-bit size_t, 357913941 × 12 = 4294967292 still fits, while one more gives 4294967304
    // = 2^32 + 8, which does not. A 64-bit build sizes both, and a negative count is refused on
    // either.
    const bool Narrow = sizeof(size_t) == 4;
    struct Case
    {
        int32_t Count;
        bool Sized;
        uint64_t Bytes;
    };
    const Case Cases[] = {
        {0, true, 0},
        {1, true, 12},
        {357913941, true, 4294967292u},
        {357913942, !Narrow, 4294967304u},
        {INT32_MAX, !Narrow, uint64_t(INT32_MAX) * 12},
        {-1, false, 0},
    };
    for (const Case& C : Cases)
    {
        // 7 is a sentinel; it is checked only where a size is expected, since a refusal need not
        // write it.
        size_t TableBytes = 7;
        EXPECT_EQ(ReferenceTableBytes(C.Count, TableBytes), C.Sized) << C.Count;
        if (C.Sized)
        {
            EXPECT_EQ(uint64_t(TableBytes), C.Bytes) << C.Count;
        }
    }
}

TEST(ExpandPacketDeathTest, ReferenceTableBeyondTheAddressSpaceStopsAsOutOfMemory)
{
    if (sizeof(size_t) > 4)
        GTEST_SKIP() << "the block that makes a 32-bit table size wrap asks a 64-bit build for a 4 GiB table";
    // 357,913,942 zero-length references (01 00 each), OutputSize 0: the header check lets it
    // through, and 357,913,942 × 12 is 2^32 + 8.
    const uint32_t References = 357913942u;
    // 2 × 357,913,942 = 715,827,884 token bytes after the header.
    const uint32_t InputSize = PacketHeaderSize + 2 * References;
    Bytes Block = MakeBlock(0, int32_t(References), {}, int32_t(InputSize));
    Block.resize(InputSize);
    for (size_t Offset = PacketHeaderSize; Offset < Block.size(); Offset += 2)
        Block[Offset] = 0x01;
    // Straight on the block: a copy of its 715 MB would not fit beside it in 32 bits.
    unsigned char* Output = nullptr;
    int32_t OutputSize = 0;
    std::string ErrorText;
    // The child that EXPECT_EXIT runs the call in must stop with status 203 and print "out of
    // memory", rather than allocate a wrapped table of 8 bytes.
    EXPECT_EXIT(ExpandPacket(Block.data(), int32_t(Block.size()), Output, OutputSize, ErrorText),
                testing::ExitedWithCode(203), "out of memory");
}
}  // namespace
