// The stored packet as the launcher carries it: a 4-byte little-endian InflatedSize, then one
// zlib stream (no preset dictionary, 32 KiB window) of the ucs1 block, and nothing after it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "UcsEncoder.h"

constexpr int StrongestDeflateLevel = 12;

struct PackFigures
{
    size_t ExpandedSize = 0;
    size_t InflatedSize = 0;
    size_t StoredSize = 0;
    double EncodeSeconds = 0;
    double DeflateSeconds = 0;
    double VerifySeconds = 0;
};

// The whole of packing: encodes Expanded, deflates the block, then proves the stored packet by
// inflating it and expanding it again with the launcher's own code and comparing. False, with
// ErrorText, when any step fails; Stored is then empty.
bool PackExpandedOutput(const std::vector<unsigned char>& Expanded, std::vector<unsigned char>& Stored,
                        PackFigures& Figures, std::string& ErrorText, const EncodeProgress& Progress = nullptr,
                        const Ucs1EncoderTuning& Tuning = Ucs1EncoderTuning{});

// Deflates Block into a stored packet with libdeflate at its strongest level. False, with
// ErrorText, when the block is too large for the packet's size field or the compressor fails.
bool DeflateBlock(const std::vector<unsigned char>& Block, std::vector<unsigned char>& Stored, std::string& ErrorText);

// Inflates a stored packet back into its ucs1 block, holding it to the form that PackSetup
// writes: the stream is whole, fills exactly InflatedSize bytes and has nothing after it. This is
// stricter than the launcher, which takes a stream that fills less than InflatedSize or has bytes
// after it (DecompressStoredPacket says what the launcher takes).
bool InflateStoredPacket(const unsigned char* Stored, size_t StoredSize, std::vector<unsigned char>& Block,
                         std::string& ErrorText);

// A block from the launcher's allocator, released when it goes out of scope.
struct LauncherBlock
{
    unsigned char* Data = nullptr;
    int32_t Size = 0;

    LauncherBlock() = default;
    LauncherBlock(const LauncherBlock&) = delete;
    LauncherBlock& operator=(const LauncherBlock&) = delete;
    ~LauncherBlock();
};

// The launcher's own two stages on a stored packet, DecompressPacket and ExpandPacket, with the
// zlib that the packer links in place of the library the launcher carries: what they take, the
// launcher takes, and what they refuse, it refuses. False, with ErrorText, when the stage
// refuses; for a malformed block ErrorText also says what is wrong with it and where.
bool DecompressStoredPacket(const unsigned char* Stored, size_t StoredSize, LauncherBlock& Inflated,
                            std::string& ErrorText);
bool ExpandBlock(const unsigned char* Block, size_t BlockSize, LauncherBlock& Expanded, std::string& ErrorText);

struct TokenFigures
{
    uint64_t Count = 0;
    uint64_t Bytes = 0;
    uint32_t ShortestLength = 0;
    uint32_t LongestLength = 0;
    uint32_t NearestDistance = 0;
    uint32_t FurthestDistance = 0;
};

struct BlockSummary
{
    int32_t OutputSize = 0;
    int32_t InputSize = 0;
    int32_t ReferenceCount = 0;
    TokenFigures Literals;
    TokenFigures References;
};

// Reads a ucs1 block's header and tokens with the format's own reader, the one the expansion
// uses, so a block passes here exactly when ExpandPacket accepts it; ErrorText says what is
// wrong with one that does not, and where.
bool SummariseBlock(const unsigned char* Block, size_t BlockSize, BlockSummary& Summary, std::string& ErrorText);

// The sizes header that PackSetup writes beside a packet: #defines of plain decimal numbers, so
// that both the C++ compiler and the assembler can read it.
std::string SizesHeaderText(uint64_t StoredSize, uint64_t SetupSplitOffset);
