// The expansion of a "ucs1" block (payload/Ucs1Format.h): literal tokens that carry output
// bytes and reference tokens that repeat a stretch found further on in the output. References
// point forward, so they are collected in one pass and applied last to first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "Ucs1Format.h"

struct ReferenceRecord
{
    uint32_t Length;
    uint32_t SourceOffset;
    uint32_t TargetOffset;
};

// Expands InflatedData (InflatedSize readable bytes) into a new block. The block is stored in
// ExpandedOutput the moment it exists and belongs to the caller on success; on any failure no
// block is left with the caller and ErrorText says why. Only InflatedSize bytes are ever read,
// and nothing is written outside the output block and the reference table, whatever the block
// holds.
bool ExpandPacket(const unsigned char* InflatedData, int32_t InflatedSize, unsigned char*& ExpandedOutput,
                  int32_t& ExpandedSize, std::string& ErrorText);

// The header of a block of InflatedSize bytes; false when CheckPacketHeader finds a fault in it.
// The signature is read, not tested.
bool ReadPacketHeader(const unsigned char* InflatedData, int32_t InflatedSize, PacketHeader& Header);

// The bytes of a reference table of ReferenceCount records; false when the count is negative or
// the bytes do not fit in size_t. The header check lets through counts whose table no 32-bit
// address space can hold (from 357,913,942 on), as long as the stream has room for them.
bool ReferenceTableBytes(int32_t ReferenceCount, size_t& Bytes);

// The two passes of the expansion into blocks the caller provides: Output of Header.OutputSize
// bytes and Table of Header.ReferenceCount records, for a header that ReadPacketHeader accepted.
// False when the stream is malformed; Output then holds whatever the stream pass wrote.
bool ExpandInto(const unsigned char* InflatedData, const PacketHeader& Header, unsigned char* Output,
                ReferenceRecord* Table);

extern const char* const InvalidSignatureText;
