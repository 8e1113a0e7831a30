/*
 * Reads a PE image's headers and section table into an ImageLayout, checks that a stub image can
 * take a packet, and builds a launcher by adding one packet section to it. ReadImageLayout is the
 * base step: CheckStub, MakeLauncherImage and ReadLauncherPacket all work from the layout it
 * fills. MakeLauncherImage copies the stub and appends the packet record and packet as a new
 * section's raw data. It then patches the section count, SizeOfImage, SizeOfInitializedData and
 * checksum. Before accepting its output, it reads it back through ReadImageLayout, MapImage and
 * FindPacketSection, and it leaves Launcher empty on any failure.
 */
#include "StubImage.h"

#include <algorithm>
#include <cstring>

#include "PacketSection.h"
#include "Ucs1Format.h"

namespace
{
using Bytes = std::vector<unsigned char>;

// Little-endian 16-bit read; the caller must already know that At + 1 lies inside File.
uint32_t Load16(const Bytes& File, size_t At)
{
    return uint32_t(File[At]) | uint32_t(File[At + 1]) << 8;
}

uint32_t Load32(const Bytes& File, size_t At)
{
    return LoadLittleEndian32(File.data() + At);
}

bool IsPowerOfTwo(uint32_t Value)
{
    // Value & (Value - 1) clears the lowest set bit, so it is zero only when one bit is set: 512 &
    // 511 is 0, but 768 & 767 is 512.
    return Value != 0 && (Value & (Value - 1)) == 0;
}

// Value rounded up to a power-of-two Alignment, in 64 bits so that it cannot wrap.
uint64_t AlignUp(uint64_t Value, uint32_t Alignment)
{
    // AlignUp(1000, 512) is 1511 & ~511, which is 1024; a value already aligned stays as it is.
    return (Value + Alignment - 1) & ~uint64_t(Alignment - 1);
}

// The optional header's magic, and where each kind keeps its data directories.
constexpr uint32_t Pe32Magic = 0x10B;
constexpr uint32_t Pe32PlusMagic = 0x20B;
// PE32+ has no BaseOfData and widens four stack and heap fields to 8 bytes, which moves
// NumberOfRvaAndSizes 16 bytes later.
constexpr size_t Pe32DirectoryCountField = 92;
constexpr size_t Pe32PlusDirectoryCountField = 108;
// Index of the certificate table's entry among the data directories.
constexpr uint32_t CertificateDirectory = 4;

bool NotAnImage(const std::string& Why, std::string& ErrorText)
{
    // Always false, so a check can return it directly.
    ErrorText = "is not a Windows program image: " + Why;
    return false;
}

std::string SectionName(const ImageSection& Section)
{
    // The name field is eight bytes and null-terminated only when shorter, so all eight are taken
    // and cut at the first null, if there is one.
    std::string Name(reinterpret_cast<const char*>(Section.Name), sizeof Section.Name);
    return Name.substr(0, Name.find('\0'));
}

// The bytes that the section takes in the mapped image: its VirtualSize, or its raw size where a
// linker left VirtualSize 0.
uint32_t MappedExtent(const ImageSection& Section)
{
    return Section.VirtualSize != 0 ? Section.VirtualSize : Section.RawSize;
}

// Where the headers or the last section end in the mapped image, whichever is later.
uint64_t ImageEnd(const ImageLayout& Layout)
{
    // Starts from SizeOfHeaders so that an image without sections still ends after its headers.
    uint64_t End = Layout.SizeOfHeaders;
    for (const ImageSection& Section : Layout.Sections)
        End = std::max(End, uint64_t(Section.VirtualAddress) + MappedExtent(Section));
    return End;
}

bool IsPacketSection(const ImageSection& Section)
{
    return std::memcmp(Section.Name, PacketSectionName, sizeof PacketSectionName) == 0;
}

// The stub's marks in the raw data of Layout's sections other than a packet section; Version is
// the last one's.
int CountStubMarks(const Bytes& File, const ImageLayout& Layout, uint32_t& Version)
{
    int Marks = 0;
    for (const ImageSection& Section : Layout.Sections)
    {
        // The packet section is skipped so that its bytes are never counted as marks. Sections
        // with less raw data than a mark cannot hold one.
        if (IsPacketSection(Section) || Section.RawSize < StubMarkSize)
            continue;
        const unsigned char* const Start = File.data() + Section.RawOffset;
        // Last is the final position where a whole mark still fits, so ReadStubMark never reads
        // past the section's raw data.
        const unsigned char* const Last = Start + (Section.RawSize - StubMarkSize);
        for (const unsigned char* At = Start; At <= Last; ++At)
        {
            // memchr jumps to the next byte that matches the tag's first byte within [At, Last].
            // The loop's ++At then resumes one byte further on, so overlapping candidates are
            // still tried.
            At = static_cast<const unsigned char*>(std::memchr(At, StubMarkTag[0], size_t(Last - At) + 1));
            if (At == nullptr)
                break;
            uint32_t Found = 0;
            if (ReadStubMark(At, Found))
            {
                // Only the last mark's version is kept; CheckStub refuses any count but one.
                Version = Found;
                ++Marks;
            }
        }
    }
    return Marks;
}

// The new section header's place: right after the last one, inside SizeOfHeaders, before any
// section's raw data, and zero (nothing else of the headers lies there).
bool HasRoomForSectionHeader(const Bytes& File, const ImageLayout& Layout)
{
    // Start is right after the last existing header. With 40-byte headers, a table at 0x178
    // holding 3 sections gives Start 0x1F0 and End 0x218.
    const size_t Start = Layout.SectionTableOffset + Layout.Sections.size() * SectionHeaderSize;
    const size_t End = Start + SectionHeaderSize;
    // NumberOfSections is a 16-bit field.
    if (End > Layout.SizeOfHeaders || Layout.Sections.size() >= 0xFFFF)
        return false;
    // If a section's raw data began before End, the new header would overwrite it. Sections
    // without raw data are skipped, since their RawOffset names nothing.
    for (const ImageSection& Section : Layout.Sections)
        if (Section.RawSize != 0 && End > Section.RawOffset)
            return false;
    // Only zero bytes count as free, so nothing already written there is lost.
    return std::all_of(File.begin() + long(Start), File.begin() + long(End), [](unsigned char Byte) { return Byte == 0; });
}

}  // namespace

bool ReadImageLayout(const Bytes& File, ImageLayout& Layout, std::string& ErrorText)
{
    // Reset so nothing from an earlier use survives; on failure, the fields read so far stay set.
    Layout = ImageLayout();
    if (File.size() < 64 || File[0] != 'M' || File[1] != 'Z')
        return NotAnImage("it does not open with a DOS header", ErrorText);
    // 64 bytes cover the DOS header, whose field at 0x3C gives the PE header's offset.
    Layout.PeOffset = Load32(File, 0x3C);
    // Testing PeOffset > File.size() first keeps the subtraction from wrapping. The 24 bytes are
    // the signature and the file header, whose fields at Pe + 6 and Pe + 20 are read next.
    if (Layout.PeOffset > File.size() || File.size() - Layout.PeOffset < 24 || Load32(File, Layout.PeOffset) != 0x00004550)
        return NotAnImage("it has no PE header", ErrorText);
    // Where the loader, and the launcher's search for its packet, read it (PacketSection.h).
    if (Layout.PeOffset + 24 + 64 > ImageFirstPageSize)
        return NotAnImage("its PE header lies beyond its first page", ErrorText);
    const size_t Pe = Layout.PeOffset;
    const uint32_t SectionCount = Load16(File, Pe + 6);
    const uint32_t OptionalSize = Load16(File, Pe + 20);
    Layout.OptionalOffset = Pe + 24;
    const size_t Optional = Layout.OptionalOffset;
    // Optional is at most File.size() after the check above, so this subtraction cannot wrap. Two
    // bytes are the least that holds the magic.
    if (OptionalSize < 2 || File.size() - Optional < OptionalSize)
        return NotAnImage("its optional header runs past the end of the file", ErrorText);
    const uint32_t Magic = Load16(File, Optional);
    if (Magic != Pe32Magic && Magic != Pe32PlusMagic)
        return NotAnImage("its optional header is neither PE32 nor PE32+", ErrorText);
    Layout.Wide = Magic == Pe32PlusMagic;
    const size_t CountField = Layout.Wide ? Pe32PlusDirectoryCountField : Pe32DirectoryCountField;
    if (OptionalSize < CountField + 4)
        return NotAnImage("its optional header is too short", ErrorText);
    const uint64_t DirectoryCount = Load32(File, Optional + CountField);
    // Each directory entry is 8 bytes, an address and a size, and DirectoryCount is 64-bit so the
    // product cannot wrap. A PE32 header with 16 directories needs OptionalSize of at least 92 + 4
    // + 128 = 224.
    if (OptionalSize < CountField + 4 + DirectoryCount * 8)
        return NotAnImage("its data directories run past its optional header", ErrorText);
    Layout.SizeOfInitializedData = Load32(File, Optional + SizeOfInitializedDataField);
    // These fields lie at the same offsets in PE32 and PE32+, so they need no Wide choice.
    Layout.SectionAlignment = Load32(File, Optional + 32);
    Layout.FileAlignment = Load32(File, Optional + 36);
    Layout.SizeOfImage = Load32(File, Optional + SizeOfImageField);
    Layout.SizeOfHeaders = Load32(File, Optional + 60);
    // With fewer directories there is no certificate entry, and the offset and size stay 0, which
    // CheckStub reads as unsigned.
    if (DirectoryCount > CertificateDirectory)
    {
        const size_t Entry = Optional + CountField + 4 + CertificateDirectory * 8;
        Layout.CertificateOffset = Load32(File, Entry);
        Layout.CertificateSize = Load32(File, Entry + 4);
    }
    // The format's own limits: file alignment a power of two from 512 to 64 KiB, section
    // alignment a power of two no smaller.
    if (!IsPowerOfTwo(Layout.FileAlignment) || Layout.FileAlignment < 512 || Layout.FileAlignment > 65536 ||
        !IsPowerOfTwo(Layout.SectionAlignment) || Layout.SectionAlignment < Layout.FileAlignment)
        return NotAnImage("its alignments are not powers of two in the allowed ranges", ErrorText);

    // The table follows the optional header by its declared size, not by the standard size for its
    // kind.
    Layout.SectionTableOffset = Optional + OptionalSize;
    // Keeping the table inside SizeOfHeaders, and SizeOfHeaders inside the file, lets the loop
    // below read every section header without further bounds checks.
    if (Layout.SizeOfHeaders > File.size() || Layout.SizeOfHeaders > Layout.SizeOfImage ||
        Layout.SectionTableOffset + uint64_t(SectionCount) * SectionHeaderSize > Layout.SizeOfHeaders)
        return NotAnImage("its section table runs past its headers", ErrorText);
    // SectionsEnd grows to the furthest end of any raw data; CheckStub compares it with the file
    // size to find appended bytes.
    Layout.SectionsEnd = Layout.SizeOfHeaders;
    // The sections follow the headers in the mapped image, in order and apart.
    uint64_t MappedEnd = Layout.SizeOfHeaders;
    for (uint32_t Index = 0; Index < SectionCount; ++Index)
    {
        const size_t Header = Layout.SectionTableOffset + Index * SectionHeaderSize;
        ImageSection Section;
        std::memcpy(Section.Name, File.data() + Header, sizeof Section.Name);
        Section.VirtualSize = Load32(File, Header + 8);
        Section.VirtualAddress = Load32(File, Header + 12);
        Section.RawSize = Load32(File, Header + 16);
        Section.RawOffset = Load32(File, Header + 20);
        Section.Characteristics = Load32(File, Header + 36);
        const std::string Which = "section " + std::to_string(Index + 1) + " (" + SectionName(Section) + ")";
        if (Section.RawSize != 0 && uint64_t(Section.RawOffset) + Section.RawSize > File.size())
            return NotAnImage(Which + " runs past the end of the file", ErrorText);
        // Each section must begin at or after the previous one's mapped end, so the sections rise
        // in address without overlap.
        if (Section.VirtualAddress < MappedEnd)
            return NotAnImage(Which + " overlaps the headers or the section before it", ErrorText);
        MappedEnd = uint64_t(Section.VirtualAddress) + MappedExtent(Section);
        // MapImage relies on this bound to copy each section inside its buffer.
        if (MappedEnd > Layout.SizeOfImage)
            return NotAnImage(Which + " reaches past SizeOfImage", ErrorText);
        if (Section.RawSize != 0)
            Layout.SectionsEnd = std::max(Layout.SectionsEnd, uint64_t(Section.RawOffset) + Section.RawSize);
        Layout.Sections.push_back(Section);
    }
    return true;
}

uint32_t ImageCheckSum(const Bytes& File, size_t CheckSumOffset)
{
    const auto ByteAt = [&](size_t At) -> uint32_t {
        if (At >= File.size() || (At >= CheckSumOffset && At - CheckSumOffset < 4))
            return 0;
        return File[At];
    };
    uint32_t Sum = 0;
    // Sums the file as little-endian 16-bit words, folding the carry back in, with the checksum
    // field's own four bytes and an odd file's missing last byte counted as zero. For example,
    // 0xFFFF + 0x0002 gives 0x10001, which folds to 0x0002.
    for (size_t At = 0; At < File.size(); At += 2)
    {
        Sum += ByteAt(At) | ByteAt(At + 1) << 8;
        Sum = (Sum & 0xFFFF) + (Sum >> 16);
    }
    // After the last fold, Sum is at most 0xFFFF, and the file length is added to give the stored
    // checksum.
    return Sum + uint32_t(File.size());
}

Bytes MapImage(const Bytes& File, const ImageLayout& Layout)
{
    // At least one page long, so that FindPacketSection can read a whole first page even from a
    // smaller image.
    Bytes Mapped(std::max(Layout.SizeOfImage, ImageFirstPageSize), 0);
    std::copy_n(File.begin(), Layout.SizeOfHeaders, Mapped.begin());
    for (const ImageSection& Section : Layout.Sections)
    {
        // Copies no more than the section maps, and leaves the rest of a larger VirtualSize zero.
        const uint32_t Copied = std::min(Section.RawSize, MappedExtent(Section));
        std::copy_n(File.begin() + long(Section.RawOffset), Copied, Mapped.begin() + long(Section.VirtualAddress));
    }
    return Mapped;
}

namespace
{
// CheckStubImage's checks, with the layout they read kept for the caller.
bool CheckStub(const Bytes& Stub, ImageLayout& Layout, std::string& ErrorText)
{
    if (!ReadImageLayout(Stub, Layout, ErrorText))
        return false;
    // As a linker writes it, so that the packet section goes right after the last section and the
    // launcher's image is no larger than it has to be.
    if (Layout.SizeOfImage != AlignUp(ImageEnd(Layout), Layout.SectionAlignment))
        return NotAnImage("its SizeOfImage is not where its last section ends", ErrorText);
    uint32_t Version = 0;
    const int Marks = CountStubMarks(Stub, Layout, Version);
    if (Marks == 0)
    {
        ErrorText = "is not a Talvorin launcher stub: it holds no stub mark";
        return false;
    }
    if (Marks > 1)
    {
        ErrorText = "is not a Talvorin launcher stub: it holds " + std::to_string(Marks) + " stub marks";
        return false;
    }
    if (std::any_of(Layout.Sections.begin(), Layout.Sections.end(), IsPacketSection))
    {
        ErrorText = "already carries a packet (it has a packet section): make the launcher from the stub itself";
        return false;
    }
    if (Layout.CertificateOffset != 0 || Layout.CertificateSize != 0)
    {
        ErrorText = "is signed: a signature covers the packet too, so make the launcher from the unsigned stub and "
                    "sign the launcher";
        return false;
    }
    // Checked after the mark count, so Version is the single mark's.
    if (Version != PacketSectionVersion)
    {
        ErrorText = "is a stub for packet section version " + std::to_string(Version) +
                    "; this PackSetup writes version " + std::to_string(PacketSectionVersion) +
                    ": use the PackSetup that came with the stub";
        return false;
    }
    // Data appended to a program is no part of its image, and the packet's raw data would have
    // to go after it or over it; a stub as the build makes it has none.
    if (Stub.size() > Layout.SectionsEnd)
    {
        ErrorText = "has " + std::to_string(Stub.size() - Layout.SectionsEnd) +
                    " bytes after its last section, which make does not know how to keep";
        return false;
    }
    if (!HasRoomForSectionHeader(Stub, Layout))
    {
        ErrorText = "has no room in its headers for another section header";
        return false;
    }
    return true;
}
}  // namespace

bool CheckStubImage(const Bytes& Stub, std::string& ErrorText)
{
    ImageLayout Layout;
    return CheckStub(Stub, Layout, ErrorText);
}

bool MakeLauncherImage(const Bytes& Stub, const unsigned char* Packet, size_t PacketSize, int32_t SetupSplitOffset,
                       Bytes& Launcher, std::string& ErrorText)
{
    Launcher.clear();
    ImageLayout Layout;
    if (!CheckStub(Stub, Layout, ErrorText))
        return false;
    // The packet record stores both values as int32_t.
    if (PacketSize > uint64_t(INT32_MAX) || SetupSplitOffset < 0)
    {
        ErrorText = "the packet is larger than a launcher can hold, or the setup program's size is negative";
        return false;
    }

    // The new section starts at the old SizeOfImage, which CheckStub proved is the aligned end of
    // the last section.
    const uint64_t Address = Layout.SizeOfImage;
    const uint64_t VirtualSize = PacketRecordSize + uint64_t(PacketSize);
    const uint64_t RawOffset = AlignUp(Layout.SectionsEnd, Layout.FileAlignment);
    // If VirtualSize is 0x1234 and FileAlignment is 0x200, RawSize is 0x1400 while the header
    // keeps 0x1234 as VirtualSize.
    const uint64_t RawSize = AlignUp(VirtualSize, Layout.FileAlignment);
    const uint64_t SizeOfImage = AlignUp(Address + VirtualSize, Layout.SectionAlignment);
    // Each of these is a 32-bit header field.
    if (SizeOfImage > UINT32_MAX || RawOffset + RawSize > UINT32_MAX ||
        uint64_t(Layout.SizeOfInitializedData) + RawSize > UINT32_MAX)
    {
        ErrorText = "the stub and the packet together are larger than a program image can be";
        return false;
    }

    Launcher.reserve(size_t(RawOffset + RawSize));
    // CheckStub refused trailing bytes, so Stub.size() is at most SectionsEnd and the resize only
    // pads with zeros. The result is stub, padding, record, packet, then padding up to RawSize.
    Launcher.assign(Stub.begin(), Stub.end());
    Launcher.resize(size_t(RawOffset), 0);
    unsigned char Record[PacketRecordSize];
    StorePacketRecord(Record, PacketRecord{PacketSectionVersion, int32_t(PacketSize), SetupSplitOffset});
    Launcher.insert(Launcher.end(), Record, Record + PacketRecordSize);
    Launcher.insert(Launcher.end(), Packet, Packet + PacketSize);
    Launcher.resize(size_t(RawOffset + RawSize), 0);

    // The new header goes in the zeroed place that HasRoomForSectionHeader approved.
    unsigned char* const Header =
        Launcher.data() + Layout.SectionTableOffset + Layout.Sections.size() * SectionHeaderSize;
    std::memcpy(Header, PacketSectionName, sizeof PacketSectionName);
    StoreLittleEndian32(Header + 8, uint32_t(VirtualSize));
    StoreLittleEndian32(Header + 12, uint32_t(Address));
    StoreLittleEndian32(Header + 16, uint32_t(RawSize));
    StoreLittleEndian32(Header + 20, uint32_t(RawOffset));
    StoreLittleEndian32(Header + 36, PacketSectionCharacteristics);
    const uint32_t SectionCount = uint32_t(Layout.Sections.size() + 1);
    // NumberOfSections, stored as 16 bits little-endian; HasRoomForSectionHeader keeps the count
    // at or below 0xFFFF.
    Launcher[Layout.PeOffset + 6] = static_cast<unsigned char>(SectionCount);
    Launcher[Layout.PeOffset + 7] = static_cast<unsigned char>(SectionCount >> 8);
    unsigned char* const Optional = Launcher.data() + Layout.OptionalOffset;
    StoreLittleEndian32(Optional + SizeOfImageField, uint32_t(SizeOfImage));
    StoreLittleEndian32(Optional + SizeOfInitializedDataField, uint32_t(Layout.SizeOfInitializedData + RawSize));
    // Written last, once every other byte is final, because the checksum covers the whole file
    // except its own four bytes.
    const size_t CheckSumOffset = Layout.OptionalOffset + CheckSumField;
    StoreLittleEndian32(Launcher.data() + CheckSumOffset, ImageCheckSum(Launcher, CheckSumOffset));

    // Read back as the launcher will: its own search, in the image mapped as the system maps it.
    ImageLayout Made;
    std::string Why;
    if (!ReadImageLayout(Launcher, Made, Why))
    {
        ErrorText = "the launcher made " + Why;
        Launcher.clear();
        return false;
    }
    const Bytes Mapped = MapImage(Launcher, Made);
    FoundPacket Found;
    const PacketSectionFault Fault = FindPacketSection(Mapped.data(), PacketSectionVersion, Found);
    // Finding some packet is not enough: it must have the same size, split offset and bytes as the
    // packet written.
    if (Fault != PacketSectionFault::None || Found.StoredSize != int32_t(PacketSize) ||
        Found.SplitOffset != SetupSplitOffset ||
        (PacketSize != 0 && std::memcmp(Found.Packet, Packet, PacketSize) != 0))
    {
        ErrorText = std::string("the launcher made does not find its packet: ") +
                    (Fault != PacketSectionFault::None ? PacketSectionFaultText(Fault) : "it finds another");
        Launcher.clear();
        return false;
    }
    return true;
}

// File must be the bytes that Layout was read from, since the section's RawOffset indexes into it.
bool ReadLauncherPacket(const Bytes& File, const ImageLayout& Layout, FoundPacket& Found, std::string& ErrorText)
{
    PacketSectionFault Fault = PacketSectionFault::NoSection;
    const auto Section = std::find_if(Layout.Sections.begin(), Layout.Sections.end(), IsPacketSection);
    if (Section != Layout.Sections.end())
    {
        // The launcher takes the section's VirtualSize as it stands; a section without raw data
        // may name any offset, and is not read.
        const uint32_t Size = std::min(Section->RawSize, Section->VirtualSize);
        const unsigned char* const Start = Size != 0 ? File.data() + Section->RawOffset : File.data();
        Fault = ReadPacketRecord(Start, Size, PacketSectionVersion, Found);
    }
    if (Fault == PacketSectionFault::None)
        return true;
    ErrorText = PacketSectionFaultText(Fault);
    return false;
}
