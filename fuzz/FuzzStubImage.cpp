// PackSetup make and the launcher's search for its packet, on any file. The input is taken twice:
// - as a stub: CheckStubImage, and MakeLauncherImage with a small packet. Both give the same
//   verdict (but where the stub's fields leave the image no room in 32 bits), a refusal says why,
//   and a made launcher reads back as an image whose last section is the packet section, in
//   which the launcher's search of the mapped image finds exactly the packet and split that went
//   in;
// - as an image the system has mapped: FindPacketSection on the input in a block of its own,
//   at least a page long, with SizeOfImage held to the block's size, as the system guarantees for
//   an image it maps. A packet it finds lies inside the block.
// - as a launcher's file, the way PackSetup info and unpack read it: a packet that
//   ReadLauncherPacket reads lies inside the file, and is the one the launcher's search finds
//   in the image mapped.
// Stubs whose image would take more than 16 MiB to map are not made: the mapping that make
// checks its launcher in is that large.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "PacketSection.h"
#include "StubImage.h"

namespace
{
constexpr uint32_t LargestMapping = 16u << 20;
constexpr size_t PacketBytes = 37;
constexpr int32_t SplitOffset = 5;

void TakeAsStub(const std::vector<unsigned char>& File)
{
    ImageLayout Layout;
    std::string ErrorText;
    if (ReadImageLayout(File, Layout, ErrorText) && Layout.SizeOfImage > LargestMapping)
        return;
    std::string CheckText;
    const bool Taken = CheckStubImage(File, CheckText);
    FuzzRequire(Taken == CheckText.empty(), "CheckStubImage says why exactly when it refuses");

    std::vector<unsigned char> Packet(PacketBytes), Launcher;
    for (size_t At = 0; At < Packet.size(); ++At)
        Packet[At] = static_cast<unsigned char>(At * 11 + 1);
    const bool Made = MakeLauncherImage(File, Packet.data(), Packet.size(), SplitOffset, Launcher, ErrorText);
    // A stub whose fields leave no room for even a small packet within 32 bits is refused for that.
    FuzzRequire(Made == Taken || (Taken && ErrorText.find("larger than a program image") != std::string::npos),
                "make takes the stubs that CheckStubImage takes, but for the image's size");
    if (!Made)
    {
        FuzzRequire(!ErrorText.empty() && Launcher.empty(), "a refused stub gives a reason and no launcher");
        return;
    }
    ImageLayout Added;
    FuzzRequire(ReadImageLayout(Launcher, Added, ErrorText), "a made launcher is a program image");
    FuzzRequire(Added.Sections.size() == Layout.Sections.size() + 1 && Added.Sections.back().RawOffset >= File.size() &&
                    std::equal(File.begin() + long(Layout.SizeOfHeaders), File.end(),
                               Launcher.begin() + long(Layout.SizeOfHeaders)),
                "the packet section is added after the stub's sections, which stay as they were");
    const std::vector<unsigned char> Mapped = MapImage(Launcher, Added);
    FoundPacket Found;
    FuzzRequire(FindPacketSection(Mapped.data(), PacketSectionVersion, Found) == PacketSectionFault::None &&
                    Found.StoredSize == int32_t(PacketBytes) && Found.SplitOffset == SplitOffset &&
                    std::equal(Packet.begin(), Packet.end(), Found.Packet),
                "the launcher finds the packet that went in");
}

void TakeAsLauncherFile(const std::vector<unsigned char>& File)
{
    ImageLayout Layout;
    std::string ErrorText;
    FoundPacket Read;
    if (!ReadImageLayout(File, Layout, ErrorText))
        return;
    if (!ReadLauncherPacket(File, Layout, Read, ErrorText))
    {
        FuzzRequire(!ErrorText.empty(), "a launcher file without a packet gives a reason");
        return;
    }
    FuzzRequire(Read.Packet >= File.data() && Read.StoredSize >= 0 && Read.SplitOffset >= 0 &&
                    size_t(Read.Packet - File.data()) + size_t(Read.StoredSize) <= File.size(),
                "a packet read from a launcher's file lies inside the file");
    if (Layout.SizeOfImage > LargestMapping)
        return;
    const std::vector<unsigned char> Mapped = MapImage(File, Layout);
    FoundPacket Found;
    FuzzRequire(FindPacketSection(Mapped.data(), PacketSectionVersion, Found) == PacketSectionFault::None &&
                    Found.StoredSize == Read.StoredSize && Found.SplitOffset == Read.SplitOffset &&
                    std::equal(Read.Packet, Read.Packet + Read.StoredSize, Found.Packet),
                "the packet read from the file is the one the launcher finds");
}

void TakeAsMappedImage(const uint8_t* Data, size_t Size)
{
    const size_t BlockSize = std::max<size_t>(Size, ImageFirstPageSize);
    std::unique_ptr<unsigned char[]> Block(new unsigned char[BlockSize]());
    std::copy_n(Data, Size, Block.get());
    const uint32_t PeOffset = LoadLittleEndian32(Block.get() + 0x3C);
    const size_t SizeOfImageAt = size_t(PeOffset) + 24 + 56;
    if (SizeOfImageAt + 4 <= ImageFirstPageSize &&
        LoadLittleEndian32(Block.get() + SizeOfImageAt) > BlockSize)
        StoreLittleEndian32(Block.get() + SizeOfImageAt, uint32_t(BlockSize));
    FoundPacket Found;
    if (FindPacketSection(Block.get(), PacketSectionVersion, Found) == PacketSectionFault::None)
        FuzzRequire(Found.Packet >= Block.get() && Found.StoredSize >= 0 && Found.SplitOffset >= 0 &&
                        size_t(Found.Packet - Block.get()) + size_t(Found.StoredSize) <= BlockSize,
                    "a packet found lies inside the image");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::vector<unsigned char> File(Data, Data + Size);
    TakeAsStub(File);
    TakeAsLauncherFile(File);
    TakeAsMappedImage(Data, Size);
    return 0;
}
