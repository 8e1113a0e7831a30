// The inflate stage through the real zlib library, written out and loaded the launcher's way.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "Memory.h"
#include "PacketInflate.h"
#include "TempFiles.h"
#include "TestFolder.h"
#include "Ucs1Blocks.h"
#include "ZLibBinding.h"

namespace
{
using Ucs1Blocks::Bytes;
using Ucs1Blocks::ZLibPacket;

// Binds the carried library once for the whole program, as the launcher does.
class BoundLibrary : public testing::Environment
{
public:
    // The folder lives as long as the environment, so the written zlib.dll stays on disk for every
    // test.
    TestFolder Folder;
    void SetUp() override
    {
        // Written out and loaded by full path, as the launcher loads its own zlib. Resolving the
        // entry points binds the functions that DecompressPacket calls; without this step no test
        // here can inflate.
        const std::string Image = ReadFileText(TALVORIN_ZLIB_IMAGE_FILE);
        std::string Text;
        ASSERT_TRUE(WriteBufferToFile(Image.data(), int32_t(Image.size()), Folder / "zlib.dll", Text)) << Text;
        ZLibHandle = LoadLibraryA((Folder / "zlib.dll").c_str());
        ASSERT_NE(ZLibHandle, nullptr);
        ASSERT_TRUE(ResolveZLibEntryPoints(ZLibHandle));
    }
    void TearDown() override { FreeLibrary(ZLibHandle); }
};
// Registered during static initialisation; gtest owns the environment and runs SetUp before the
// first test and TearDown after the last.
testing::Environment* const Library = testing::AddGlobalTestEnvironment(new BoundLibrary);

Bytes InflatedBlock()
{
    // The block starts with the ucs1 signature stored little-endian, so the inflated bytes look
    // like a block the next stage would take.
    Bytes Block(4);
    StoreLittleEndian32(Block.data(), ExpandSignature);
    // 20,000 further bytes from Index × 7 + Index / 300, cut to a byte: varied enough that deflate
    // does real work, so the total is 20,004 bytes.
    for (int Index = 0; Index < 20000; ++Index)
        Block.push_back(static_cast<unsigned char>(Index * 7 + Index / 300));
    return Block;
}

struct Outcome
{
    bool Block;
    int32_t PacketSize;
    std::string ErrorText;
    Bytes Content;
};

Outcome Decompress(const Bytes& Packet)
{
    // PacketSize goes in as the packet's length and comes back as the inflated size; "before"
    // shows whether the error text was touched.
    Outcome Result{false, int32_t(Packet.size()), "before", {}};
    unsigned char* Block = DecompressPacket(Packet.data(), Result.PacketSize, Result.ErrorText);
    Result.Block = Block != nullptr;
    if (Block != nullptr)
    {
        Result.Content.assign(Block, Block + Result.PacketSize);
        ReleaseBlock(Block);
    }
    return Result;
}

TEST(DecompressPacket, InflatesARealPacketInOneBlock)
{
    const Bytes Inflated = InflatedBlock();
    const Bytes Packet = ZLibPacket(Inflated);
    // Byte 4 is the first byte of the zlib stream, after the 4-byte inflated size: 0x78 is zlib's
    // header byte for deflate with a 32 KiB window.
    ASSERT_EQ(Packet[4], 0x78);
    const Outcome Result = Decompress(Packet);
    ASSERT_TRUE(Result.Block) << Result.ErrorText;
    EXPECT_EQ(Result.PacketSize, int32_t(Inflated.size()));
    EXPECT_EQ(Result.Content, Inflated);
    EXPECT_EQ(std::memcmp(Result.Content.data(), "ucs1", 4), 0);
    // A success leaves the error text as it was.
    EXPECT_EQ(Result.ErrorText, "before");
}

TEST(DecompressPacket, DamagedPackets)
{
    const Bytes Inflated = InflatedBlock();
    const Bytes Good = ZLibPacket(Inflated);
    const int32_t Size = int32_t(Inflated.size());
    struct Case
    {
        const char* Name;
        Bytes Packet;
        bool Succeeds;
        const char* ErrorText;
        int32_t PacketSizeAfter;  // -1: unchanged
    };
    Bytes Adler = Good;
    Adler.back() ^= 0x01;
    Bytes Method = Good;
    // The byte at InflatedSizeFieldBytes is the zlib header's first byte; 0 names no compression
    // method that zlib accepts.
    Method[InflatedSizeFieldBytes] = 0;
    Bytes OneShort = Good;
    StoreLittleEndian32(OneShort.data(), uint32_t(Size - 1));
    Bytes Larger = Good;
    StoreLittleEndian32(Larger.data(), uint32_t(Size + 10));
    Bytes Negative = Good;
    StoreLittleEndian32(Negative.data(), uint32_t(-5));
    const Bytes NeedsDictionary = ZLibPacket(Inflated, 9, Bytes(100, 'd'));
    Bytes Truncated = Good;
    Truncated.resize(Good.size() / 2);
    // A recorded size 10 bytes larger than the stream fills is taken, and PacketSize keeps the
    // recorded Size + 10. A size one short gives zlib's buffer error. A negative size and a packet
    // too short for the 4-byte length are refused before inflating, which leaves PacketSize at the
    // packet's length.
    const Case Cases[] = {
        {"AdlerChanged", Adler, false, "Compression data error", Size},
        {"MethodByteZero", Method, false, "Compression data error", Size},
        {"InflatedSizeOneShort", OneShort, false, "Compression buffer error", Size - 1},
        {"InflatedSizeLarger", Larger, true, "before", Size + 10},
        {"NegativeInflatedSize", Negative, false, "Compression data error", -1},
        {"NeedsPresetDictionary", NeedsDictionary, false, "Compression data error", Size},
        {"StreamCutShort", Truncated, false, "Compression buffer error", Size},
        {"NoRoomForTheLength", Bytes{1, 2, 3}, false, "Compression data error", -1},
    };
    for (const Case& C : Cases)
    {
        const Outcome Result = Decompress(C.Packet);
        EXPECT_EQ(Result.Block, C.Succeeds) << C.Name;
        EXPECT_EQ(Result.ErrorText, C.ErrorText) << C.Name;
        EXPECT_EQ(Result.PacketSize, C.PacketSizeAfter >= 0 ? C.PacketSizeAfter : int32_t(C.Packet.size())) << C.Name;
        if (C.Succeeds)
        {
            // Only the first Size bytes are compared: in the larger case the last 10 bytes of the
            // block were never written by the stream.
            EXPECT_TRUE(std::equal(Inflated.begin(), Inflated.end(), Result.Content.begin())) << C.Name;
        }
    }
}

// Every zlib result from -7 to 1. Codes -6 to -1 each get their own text, with -1 (Z_ERRNO) as the
// general failure, while -7, 0 and 1 fall to the unknown text.
TEST(ZLibErrorText, CoversEveryResult)
{
    const char* const Texts[] = {"Compression library unknown error", "Compression library version error",
                                 "Compression buffer error",          "Compression memory error",
                                 "Compression data error",            "Compression stream error",
                                 "General compression library failure", "Compression library unknown error",
                                 "Compression library unknown error"};
    for (int32_t Result = -7; Result <= 1; ++Result)
    {
        std::string Text = "old";
        ZLibErrorText(Result, Text);
        EXPECT_EQ(Text, Texts[Result + 7]) << Result;
    }
}
}  // namespace
