// Windows program images as PackSetup make reads and writes them: the headers and section table of
// a PE32 or PE32+ file, what makes one a stub that make takes, the packet section added to a copy
// of it, the image checksum, and the image as the system maps it. Plain procedures over byte
// vectors: every offset and size read from a file is checked against the file's end, and against
// the sizes the headers state, before it is used. Nothing here touches a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PacketSection.h"

struct ImageSection
{
    unsigned char Name[8];
    uint32_t VirtualSize;
    uint32_t VirtualAddress;
    uint32_t RawSize;
    uint32_t RawOffset;
    uint32_t Characteristics;
};

// Where the fields that make reads and writes stand in the file, and their values.
struct ImageLayout
{
    bool Wide = false;  // PE32+
    size_t PeOffset = 0;
    size_t OptionalOffset = 0;
    size_t SectionTableOffset = 0;
    uint32_t SectionAlignment = 0;
    uint32_t FileAlignment = 0;
    uint32_t SizeOfImage = 0;
    uint32_t SizeOfHeaders = 0;
    uint32_t SizeOfInitializedData = 0;
    // The certificate table (the security directory): a file offset and a size, both 0 unsigned.
    uint32_t CertificateOffset = 0;
    uint32_t CertificateSize = 0;
    // The end of the headers or of the last section's raw data in the file, whichever is later.
    uint64_t SectionsEnd = 0;
    std::vector<ImageSection> Sections;
};

// The offsets of the fields that make changes, from the optional header's start.
constexpr size_t SizeOfInitializedDataField = 8;
constexpr size_t SizeOfImageField = 56;
constexpr size_t CheckSumField = 64;
constexpr size_t SectionHeaderSize = 40;

// Reads the headers and the section table of a program image file. False, with ErrorText saying
// what does not hold ("is not a Windows program image: …"), when File is not one.
bool ReadImageLayout(const std::vector<unsigned char>& File, ImageLayout& Layout, std::string& ErrorText);

// The checksum that the optional header holds, computed as the system computes it: the file's
// 16-bit little-endian words added with the carry folded back in, the checksum field's own four
// bytes taken as 0, and the file's length added to the result.
uint32_t ImageCheckSum(const std::vector<unsigned char>& File, size_t CheckSumOffset);

// The image as the system maps it: the headers at 0 and each section's raw data at its address,
// zeros everywhere else, SizeOfImage bytes or a page, whichever is more (the system maps at least
// one). Layout is File's own, as ReadImageLayout read it.
std::vector<unsigned char> MapImage(const std::vector<unsigned char>& File, const ImageLayout& Layout);

// A stub that make takes: a program image with the stub's mark (outside any packet section), no
// packet section, no signature, a mark of the packet section version that make writes, nothing
// after its last section, and room for one more section header. False, with ErrorText a phrase
// that follows the stub's name ("is signed: …"), for any other file.
bool CheckStubImage(const std::vector<unsigned char>& Stub, std::string& ErrorText);

// The launcher: a copy of Stub with the packet section added after its last section, holding the
// section's record and the Packet's PacketSize bytes; NumberOfSections, SizeOfImage,
// SizeOfInitializedData and the checksum updated. The same bytes for the same inputs. Refuses
// what CheckStubImage refuses, and a packet too large for an image. The result is read back
// through the launcher's own search of a mapped image before it is handed over.
bool MakeLauncherImage(const std::vector<unsigned char>& Stub, const unsigned char* Packet, size_t PacketSize,
                       int32_t SetupSplitOffset, std::vector<unsigned char>& Launcher, std::string& ErrorText);

// The packet of a launcher that make wrote, read from the file: its first packet section, and the
// record there checked as the launcher checks it. The section's bytes are those the file holds
// (the launcher would read zeros past them; make never leaves a packet there). False, with
// ErrorText the launcher's reason, when the image holds no packet it could use. Layout is File's
// own, as ReadImageLayout read it.
bool ReadLauncherPacket(const std::vector<unsigned char>& File, const ImageLayout& Layout, FoundPacket& Found,
                        std::string& ErrorText);
