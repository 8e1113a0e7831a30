// Windows program images: PackSetup make's section added to a stub, the image checksum, and the
// launcher's own search for its packet in a made image as the system maps it, intact and damaged.
// Every damaged image is read in a block of exactly the mapped size, so that the sanitizer build
// catches a read outside it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PacketSection.h"
#include "StubImage.h"
#include "StubImages.h"
#include "Ucs1Format.h"

namespace
{
using StubImages::Bytes;
using StubImages::MakeStub;
using StubImages::StubShape;

// Byte At is At*7+3 taken mod 256, giving 3, 10, 17 and so on. Its period is 256, so a copy that
// is shifted or cut short does not compare equal.
Bytes PatternPacket(size_t Size)
{
    Bytes Packet(Size);
    for (size_t At = 0; At < Size; ++At)
        Packet[At] = static_cast<unsigned char>(At * 7 + 3);
    return Packet;
}

// Any failure is reported with the text the maker gave. Split offset 1 is used unless a test needs
// another.
Bytes Made(const Bytes& Stub, const Bytes& Packet, int32_t SplitOffset = 1)
{
    Bytes Launcher;
    std::string ErrorText;
    EXPECT_TRUE(MakeLauncherImage(Stub, Packet.data(), Packet.size(), SplitOffset, Launcher, ErrorText)) << ErrorText;
    return Launcher;
}

ImageLayout LayoutOf(const Bytes& File)
{
    ImageLayout Layout;
    std::string ErrorText;
    EXPECT_TRUE(ReadImageLayout(File, Layout, ErrorText)) << ErrorText;
    return Layout;
}

// Expected values traced: {01,02,03} gives words 0x0201 and a lone 0x0003, plus length 3.
// 0xFFFF+0x0002 is 0x10001, and folding the carry gives 0x0002, plus 4. A field at offset 0 zeroes
// the four 0xFF bytes, leaving 0x0001 plus 6. A field at offset 1 zeroes bytes 1–4, leaving words
// 0x0001, 0 and 0x0200, plus 6. Offset 100 lies past every file, so there nothing is zeroed.
TEST(ImageCheckSum, AddsWordsWithTheCarryFoldedInAndTheLength)
{
    struct Case
    {
        const char* Name;
        Bytes File;
        size_t CheckSumOffset;
        uint32_t Expected;
    };
    const std::vector<Case> Cases = {
        {"odd length: the last byte is a word of its own", {0x01, 0x02, 0x03}, 100, 0x0201 + 0x0003 + 3},
        {"carry folded back in", {0xFF, 0xFF, 0x02, 0x00}, 100, 0x0002 + 4},
        {"the checksum field counts as zero", {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}, 0, 0x0001 + 6},
        {"a field at an odd offset", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, 1, 0x0001 + 0x0200 + 6},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        EXPECT_EQ(ImageCheckSum(Each.File, Each.CheckSumOffset), Each.Expected);
    }
}

// The section goes after everything: its header after the last one, its raw data at the end of
// the file, its address after the last section's; the four header fields follow, and nothing
// else of the stub changes.
TEST(MakeLauncherImage, AddsThePacketSectionAfterTheStub)
{
    // Four packet sizes: 1 byte; exactly one 0x200 file-alignment unit together with the record;
    // one byte more, which needs a second unit; and 5000 bytes, which spans several units.
    for (const bool Wide : {false, true})
        for (const size_t PacketSize : {size_t(1), size_t(0x200 - PacketRecordSize), size_t(0x201 - PacketRecordSize),
                                        size_t(5000)})
        {
            SCOPED_TRACE((Wide ? "PE32+, " : "PE32, ") + std::to_string(PacketSize) + " bytes");
            StubShape Shape;
            Shape.Wide = Wide;
            const Bytes Stub = MakeStub(Shape);
            const ImageLayout Before = LayoutOf(Stub);
            const Bytes Packet = PatternPacket(PacketSize);
            const Bytes Launcher = Made(Stub, Packet, 77);
            const ImageLayout After = LayoutOf(Launcher);

            ASSERT_EQ(After.Sections.size(), Before.Sections.size() + 1);
            const ImageSection& Added = After.Sections.back();
            // The record plus the packet, rounded up to the 0x200 file alignment. A total of 0x201
            // becomes 0x400.
            const uint32_t RawSize = uint32_t((PacketRecordSize + PacketSize + 0x1FF) & ~size_t(0x1FF));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(Added.Name), 8), ".tpacket");
            // The standard PE flags for initialised, readable data.
            EXPECT_EQ(Added.Characteristics, 0x40000040u);
            EXPECT_EQ(Added.VirtualAddress, Before.SizeOfImage);
            EXPECT_EQ(Added.VirtualSize, PacketRecordSize + PacketSize);
            EXPECT_EQ(Added.RawOffset, Stub.size());
            EXPECT_EQ(Added.RawSize, RawSize);
            EXPECT_EQ(Launcher.size(), Stub.size() + RawSize);
            // SizeOfImage ends at the added section, rounded up to the 0x1000 section alignment.
            EXPECT_EQ(After.SizeOfImage, (Added.VirtualAddress + Added.VirtualSize + 0xFFF) & ~0xFFFu);
            EXPECT_EQ(After.SizeOfInitializedData, Before.SizeOfInitializedData + RawSize);
            const size_t CheckSumOffset = After.OptionalOffset + CheckSumField;
            EXPECT_EQ(LoadLittleEndian32(Launcher.data() + CheckSumOffset), ImageCheckSum(Launcher, CheckSumOffset));

            // The record, the packet, zeros to the file alignment.
            const unsigned char* const Record = Launcher.data() + Added.RawOffset;
            // Record layout: the tag at 0, the version at 8, the packet size at 12, the split at
            // 16, and the packet at PacketRecordSize.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(Record), 8), "TalvPack");
            EXPECT_EQ(LoadLittleEndian32(Record + 8), PacketSectionVersion);
            EXPECT_EQ(LoadLittleEndian32(Record + 12), PacketSize);
            EXPECT_EQ(LoadLittleEndian32(Record + 16), 77u);
            EXPECT_TRUE(Bytes(Record + PacketRecordSize, Record + PacketRecordSize + PacketSize) == Packet);
            EXPECT_TRUE(std::all_of(Record + PacketRecordSize + PacketSize, Launcher.data() + Launcher.size(),
                                    [](unsigned char Byte) { return Byte == 0; }));

            // Everything else is the stub's, byte for byte.
            Bytes Unchanged(Launcher.begin(), Launcher.begin() + long(Stub.size()));
            // The added header sits in bytes that were zero in the stub, so it is zeroed here. The
            // three rewritten optional-header fields and the section count are then copied back
            // from the stub.
            const size_t NewHeader = After.SectionTableOffset + Before.Sections.size() * SectionHeaderSize;
            std::fill_n(Unchanged.begin() + long(NewHeader), SectionHeaderSize, 0);
            for (const size_t Field : {CheckSumField, SizeOfImageField, SizeOfInitializedDataField})
                StoreLittleEndian32(Unchanged.data() + After.OptionalOffset + Field,
                                    LoadLittleEndian32(Stub.data() + After.OptionalOffset + Field));
            // The low byte of the COFF section count; going from 3 to 4 sections leaves the high
            // byte alone.
            Unchanged[After.PeOffset + 6] = Stub[After.PeOffset + 6];
            EXPECT_TRUE(Unchanged == Stub);
            // Making the same launcher twice gives the same bytes.
            EXPECT_TRUE(Made(Stub, Packet, 77) == Launcher);
        }
}

// The launcher's search on the image as the system maps it: the packet of an intact image, and a
// clear fault for each way in which the headers or the section can be wrong, without a read
// outside the image.
TEST(FindPacketSection, FindsThePacketOrSaysWhatIsWrong)
{
    struct Case
    {
        const char* Name;
        std::function<void(Bytes& Image, const ImageLayout& Layout)> Damage;
        PacketSectionFault Fault;
    };
    // Stores a 32-bit little-endian value at a byte offset of the damaged image.
    const auto Field = [](Bytes& Image, size_t At, uint32_t Value) { StoreLittleEndian32(Image.data() + At, Value); };
    // In the mapped image the record sits at the last section's virtual address.
    const auto Packet = [](const ImageLayout& Layout) { return Layout.Sections.back().VirtualAddress; };
    // The byte offset of the last section's header, which holds the packet section.
    const auto PacketHeader = [](const ImageLayout& Layout) {
        return Layout.SectionTableOffset + (Layout.Sections.size() - 1) * SectionHeaderSize;
    };
    // Section header offsets 8 and 12 are VirtualSize and VirtualAddress. Record offsets 8, 12 and
    // 16 are version, stored size and split. A count of 40 sections needs a 1600-byte table, which
    // ends past the 0x400 SizeOfHeaders. An address of ~0u-8 makes address plus size wrap.
    const std::vector<Case> Cases = {
        {"intact", [](Bytes&, const ImageLayout&) {}, PacketSectionFault::None},
        {"no DOS header", [](Bytes& Image, const ImageLayout&) { Image[0] = 'X'; }, PacketSectionFault::ImageHeaders},
        {"PE header past the first page", [&](Bytes& Image, const ImageLayout&) { Field(Image, 0x3C, 4096 - 80); },
         PacketSectionFault::ImageHeaders},
        {"PE header at the end of the address space", [&](Bytes& Image, const ImageLayout&) { Field(Image, 0x3C, ~0u); },
         PacketSectionFault::ImageHeaders},
        {"SizeOfHeaders past SizeOfImage",
         [&](Bytes& Image, const ImageLayout& Layout) { Field(Image, Layout.OptionalOffset + 60, Layout.SizeOfImage + 1); },
         PacketSectionFault::ImageHeaders},
        {"section table past SizeOfHeaders",
         [](Bytes& Image, const ImageLayout& Layout) { Image[Layout.PeOffset + 6] = 40; }, PacketSectionFault::ImageHeaders},
        {"optional header too short for SizeOfHeaders",
         [](Bytes& Image, const ImageLayout& Layout) {
             // An optional header of 60 bytes ends just before SizeOfHeaders, which lies at
             // optional offsets 60 to 63.
             Image[Layout.PeOffset + 20] = 60;
             Image[Layout.PeOffset + 21] = 0;
         },
         PacketSectionFault::ImageHeaders},
        {"no packet section",
         [&](Bytes& Image, const ImageLayout& Layout) { Image[PacketHeader(Layout) + 1] = 'x'; },
         PacketSectionFault::NoSection},
        {"section past SizeOfImage",
         [&](Bytes& Image, const ImageLayout& Layout) { Field(Image, PacketHeader(Layout) + 12, Layout.SizeOfImage); },
         PacketSectionFault::OutsideImage},
        {"section at the end of the address space",
         [&](Bytes& Image, const ImageLayout& Layout) { Field(Image, PacketHeader(Layout) + 12, ~0u - 8); },
         PacketSectionFault::OutsideImage},
        {"section size past SizeOfImage",
         [&](Bytes& Image, const ImageLayout& Layout) { Field(Image, PacketHeader(Layout) + 8, ~0u); },
         PacketSectionFault::OutsideImage},
        {"section smaller than its record",
         [&](Bytes& Image, const ImageLayout& Layout) { Field(Image, PacketHeader(Layout) + 8, PacketRecordSize - 1); },
         PacketSectionFault::CutShort},
        {"signature", [&](Bytes& Image, const ImageLayout& Layout) { Image[Packet(Layout) + 3] ^= 1; },
         PacketSectionFault::Signature},
        {"another version",
         [&](Bytes& Image, const ImageLayout& Layout) { Field(Image, Packet(Layout) + 8, PacketSectionVersion + 1); },
         PacketSectionFault::OtherVersion},
        {"negative stored size", [&](Bytes& Image, const ImageLayout& Layout) { Field(Image, Packet(Layout) + 12, ~0u); },
         PacketSectionFault::Sizes},
        {"negative split", [&](Bytes& Image, const ImageLayout& Layout) { Field(Image, Packet(Layout) + 16, 0x80000000); },
         PacketSectionFault::Sizes},
        {"packet one byte past its section",
         [&](Bytes& Image, const ImageLayout& Layout) {
             // With VirtualSize equal to record plus 3000, the stored size becomes 3001, so the
             // packet ends one byte past its section.
             Field(Image, Packet(Layout) + 12, Layout.Sections.back().VirtualSize - PacketRecordSize + 1);
         },
         PacketSectionFault::CutShort},
    };
    // Both widths get a launcher with a 3000-byte packet and split 1234. The found packet must
    // give back exactly these values.
    for (const bool Wide : {false, true})
    {
        StubShape Shape;
        Shape.Wide = Wide;
        const Bytes Contents = PatternPacket(3000);
        const Bytes Launcher = Made(MakeStub(Shape), Contents, 1234);
        const ImageLayout Layout = LayoutOf(Launcher);
        for (const Case& Each : Cases)
        {
            SCOPED_TRACE(std::string(Wide ? "PE32+: " : "PE32: ") + Each.Name);
            // A fresh mapped copy for each case, so damage from one case never carries into the
            // next.
            Bytes Image = MapImage(Launcher, Layout);
            ASSERT_EQ(Image.size(), Layout.SizeOfImage);
            Each.Damage(Image, Layout);
            FoundPacket Found;
            EXPECT_EQ(FindPacketSection(Image.data(), PacketSectionVersion, Found), Each.Fault);
            if (Each.Fault == PacketSectionFault::None)
            {
                EXPECT_EQ(Found.StoredSize, 3000);
                EXPECT_EQ(Found.SplitOffset, 1234);
                EXPECT_TRUE(Bytes(Found.Packet, Found.Packet + Found.StoredSize) == Contents);
            }
            else
                EXPECT_STRNE(PacketSectionFaultText(Each.Fault), "");
        }
    }
}

// Any byte of the headers changed, either way, and any stub cut short anywhere: make and the
// launcher's search stay inside the bytes they were given, whatever they answer.
TEST(StubImageReading, DamagedHeadersAreReadWithinTheirBlock)
{
    for (const bool Wide : {false, true})
    {
        StubShape Shape;
        Shape.Wide = Wide;
        const Bytes Stub = MakeStub(Shape);
        const Bytes Launcher = Made(Stub, PatternPacket(100));
        const Bytes Mapped = MapImage(Launcher, LayoutOf(Launcher));
        const Bytes Packet = PatternPacket(10);
        // Each of the first 0x400 header bytes is set to 0, 0x7F and 0xFF in turn. The change is
        // made in both the stub and the mapped launcher, whose headers lie at the same offsets.
        for (size_t At = 0; At < StubImages::HeadersSize; ++At)
            for (const int Value : {0x00, 0x7F, 0xFF})
            {
                Bytes DamagedStub = Stub, DamagedImage = Mapped, Out;
                DamagedStub[At] = static_cast<unsigned char>(Value);
                DamagedImage[At] = static_cast<unsigned char>(Value);
                std::string ErrorText;
                // Make may accept or refuse a damaged stub; a refusal must say why.
                if (!MakeLauncherImage(DamagedStub, Packet.data(), Packet.size(), 1, Out, ErrorText))
                {
                    EXPECT_NE(ErrorText, "") << At;
                }
                FoundPacket Found;
                // When the search accepts a damaged image, the packet it returns must lie wholly
                // inside the block.
                if (FindPacketSection(DamagedImage.data(), PacketSectionVersion, Found) == PacketSectionFault::None)
                {
                    EXPECT_TRUE(Found.Packet >= DamagedImage.data() &&
                                Found.Packet + Found.StoredSize <= DamagedImage.data() + DamagedImage.size())
                        << At;
                }
            }
        // Every proper prefix of the stub, the empty one included, is rejected.
        for (size_t Size = 0; Size < Stub.size(); ++Size)
        {
            const Bytes Cut(Stub.begin(), Stub.begin() + long(Size));
            std::string ErrorText;
            EXPECT_FALSE(CheckStubImage(Cut, ErrorText)) << Size;
        }
    }
}
}  // namespace
