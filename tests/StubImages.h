// Small Windows program images for the tests of PackSetup make and of the launcher's search for
// its packet: a stub in the shape the build gives one (a code section, a data section that holds
// the stub's mark, a resource section; PE32 or PE32+), and the ways in which a file can differ
// from one. Each section's bytes are a pattern of its own, so that a byte put in the wrong place
// shows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PacketSection.h"
#include "Ucs1Format.h"

namespace StubImages
{
using Bytes = std::vector<unsigned char>;

struct StubShape
{
    bool Wide = false;  // PE32+
    bool Marked = true;
    uint32_t MarkVersion = PacketSectionVersion;
    bool Signed = false;      // a certificate table after the sections, named by the security directory
    size_t Appended = 0;      // bytes after the last section that no header names
    uint32_t Sections = 3;    // 16 (PE32) or 15 (PE32+) leave no room in the headers for another
};

constexpr uint32_t PeOffset = 0x80;
constexpr uint32_t HeadersSize = 0x400;
constexpr uint32_t SectionRawSize = 0x200;
constexpr uint32_t MarkOffsetInData = 0x40;

inline void Store16(Bytes& File, size_t At, uint32_t Value)
{
    File[At] = static_cast<unsigned char>(Value);
    File[At + 1] = static_cast<unsigned char>(Value >> 8);
}

inline void Store32(Bytes& File, size_t At, uint32_t Value)
{
    StoreLittleEndian32(File.data() + At, Value);
}

inline Bytes MakeStub(const StubShape& Shape)
{
    const uint32_t OptionalSize = Shape.Wide ? 240 : 224;
    const uint32_t Optional = PeOffset + 24;
    const uint32_t Table = Optional + OptionalSize;
    Bytes File(HeadersSize + Shape.Sections * SectionRawSize, 0);
    File[0] = 'M';
    File[1] = 'Z';
    Store32(File, 0x3C, PeOffset);
    Store32(File, PeOffset, 0x00004550);
    Store16(File, PeOffset + 4, Shape.Wide ? 0x8664 : 0x14C);
    Store16(File, PeOffset + 6, Shape.Sections);
    Store16(File, PeOffset + 20, OptionalSize);
    Store16(File, PeOffset + 22, Shape.Wide ? 0x0022 : 0x0102);
    Store16(File, Optional, Shape.Wide ? 0x20B : 0x10B);
    Store32(File, Optional + 4, SectionRawSize);                            // SizeOfCode
    Store32(File, Optional + 8, (Shape.Sections - 1) * SectionRawSize);    // SizeOfInitializedData
    Store32(File, Optional + 16, 0x1000);                                   // AddressOfEntryPoint
    if (Shape.Wide)
        Store32(File, Optional + 28, 0x40);  // ImageBase 0x140000000, high half
    else
        Store32(File, Optional + 28, 0x400000);
    Store32(File, Optional + 32, 0x1000);  // SectionAlignment
    Store32(File, Optional + 36, 0x200);   // FileAlignment
    Store16(File, Optional + 40, 6);       // operating system version
    Store16(File, Optional + 48, 6);       // subsystem version
    Store32(File, Optional + 56, 0x1000 * (Shape.Sections + 1));  // SizeOfImage
    Store32(File, Optional + 60, HeadersSize);
    Store16(File, Optional + 68, 2);  // the GUI subsystem
    const uint32_t Directories = Optional + (Shape.Wide ? 112 : 96);
    Store32(File, Directories - 4, 16);
    const char* const Names[] = {".text", ".rdata", ".rsrc"};
    for (uint32_t Index = 0; Index < Shape.Sections; ++Index)
    {
        const size_t Header = Table + Index * 40;
        const std::string Name = Index < 3 ? Names[Index] : ".s" + std::to_string(Index);
        std::copy(Name.begin(), Name.end(), File.begin() + long(Header));
        Store32(File, Header + 8, SectionRawSize - 0x10);  // VirtualSize
        Store32(File, Header + 12, 0x1000 * (Index + 1));
        Store32(File, Header + 16, SectionRawSize);
        Store32(File, Header + 20, HeadersSize + Index * SectionRawSize);
        Store32(File, Header + 36, Index == 0 ? 0x60000020 : 0x40000040);
        for (uint32_t At = 0; At < SectionRawSize - 0x10; ++At)
            File[HeadersSize + Index * SectionRawSize + At] = static_cast<unsigned char>(Index * 37 + At);
    }
    if (Shape.Marked)
    {
        const size_t Mark = HeadersSize + SectionRawSize + MarkOffsetInData;
        std::copy(StubMarkTag, StubMarkTag + 8, File.begin() + long(Mark));
        Store32(File, Mark + 8, Shape.MarkVersion);
        Store32(File, Mark + 12, ~Shape.MarkVersion);
    }
    if (Shape.Signed)
    {
        Store32(File, Directories + 4 * 8, uint32_t(File.size()));
        Store32(File, Directories + 4 * 8 + 4, 16);
        File.insert(File.end(), {16, 0, 0, 0, 0, 2, 2, 0, 'c', 'e', 'r', 't', 'i', 'f', 'y', '!'});
    }
    File.insert(File.end(), Shape.Appended, 0xA5);
    return File;
}

// A stub of the usual shape but for what Change changes.
inline Bytes MakeStubShaped(void (*Change)(StubShape&))
{
    StubShape Shape;
    Change(Shape);
    return MakeStub(Shape);
}
}  // namespace StubImages
