/*
 * Builds packets and reads them back. PackExpandedOutput runs EncodeUcs1 to turn the expanded
 * bytes into a ucs1 block. DeflateBlock then puts the block's size in front of a zlib stream of
 * it, and the result is read back through the launcher's own DecompressPacket and ExpandPacket and
 * compared with the input. InflateStoredPacket is a stricter zlib reader that holds a packet to
 * the exact form DeflateBlock writes. SummariseBlock walks a block's header and tokens for figures
 * and fault details. LauncherBlock owns buffers from the launcher's stages and frees them with
 * ReleaseBlock; a lack of memory is thrown as std::bad_alloc.
 */
#include "PacketFile.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "Memory.h"
#include "PacketInflate.h"
#include "Ucs1Format.h"
#include "UltraDecompress.h"
#include "ZLibBinding.h"

namespace
{

// The most one stored byte can inflate to; InflateStoredPacket uses it to bound a packet's
// recorded size.
constexpr uint64_t MostDeflateExpansion = 1032;

// The first token sets ShortestLength whatever its value, since its starting value would otherwise
// stay the minimum. The figures must start zeroed, as SummariseBlock's reset makes them.
void AddToken(TokenFigures& Figures, uint32_t Length)
{
    if (Figures.Count == 0 || Length < Figures.ShortestLength)
        Figures.ShortestLength = Length;
    Figures.LongestLength = std::max(Figures.LongestLength, Length);
    ++Figures.Count;
    Figures.Bytes += Length;
}

double SecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Lets a unique_ptr free the compressor on every return path and on a throw.
struct CompressorDeleter
{
    void operator()(libdeflate_compressor* Compressor) const { libdeflate_free_compressor(Compressor); }
};

// The launcher reaches zlib through slots that its loader fills from the library it carries;
// the packer fills them from the zlib it links, which inflates the same streams.
void BindLinkedZLib()
{
    // Set again on each DecompressStoredPacket call, before DecompressPacket runs.
    ZLibSlots::inflateInit_ = ::inflateInit_;
    ZLibSlots::inflate = ::inflate;
    ZLibSlots::inflateEnd = ::inflateEnd;
}

// The buffer held before is freed first, so a reused LauncherBlock does not keep two.
void HoldBlock(LauncherBlock& Holder, unsigned char* Data, int32_t Size)
{
    ReleaseBlock(Holder.Data);
    Holder.Data = Data;
    Holder.Size = Size;
}

} // namespace

// Data is owned by the block and freed through the launcher's allocator.
LauncherBlock::~LauncherBlock()
{
    ReleaseBlock(Data);
}

bool PackExpandedOutput(const std::vector<unsigned char>& Expanded, std::vector<unsigned char>& Stored,
                        PackFigures& Figures, std::string& ErrorText, const EncodeProgress& Progress,
                        const Ucs1EncoderTuning& Tuning)
{
    // Reset first, so a failure leaves Stored empty and the figures fresh.
    Stored.clear();
    Figures = PackFigures{};
    Figures.ExpandedSize = Expanded.size();
    auto Start = std::chrono::steady_clock::now();
    std::vector<unsigned char> Block;
    try
    {
        // The encoder's length_error becomes the reason; other exceptions, bad_alloc among them,
        // go on to the caller.
        Block = EncodeUcs1(Expanded.data(), Expanded.size(), Tuning, Progress);
    }
    catch (const std::length_error& Error)
    {
        ErrorText = Error.what();
        return false;
    }
    Figures.InflatedSize = Block.size();
    Figures.EncodeSeconds = SecondsSince(Start);

    Start = std::chrono::steady_clock::now();
    if (!DeflateBlock(Block, Stored, ErrorText))
        return false;
    Figures.StoredSize = Stored.size();
    Figures.DeflateSeconds = SecondsSince(Start);
    // The encoded block is freed here; the same vector takes the strict inflate's output below.
    Block = std::vector<unsigned char>();

    // The packet is only as good as the launcher's reading of it, so it is read back with the
    // launcher's own stages before anyone gets to use it, and held to the form PackSetup writes.
    Start = std::chrono::steady_clock::now();
    LauncherBlock Inflated, Output;
    std::string Why;
    // The launcher's inflate, then the launcher's expansion, then the strict inflate; any refusal
    // fails the packet with that stage's reason.
    if (!DecompressStoredPacket(Stored.data(), Stored.size(), Inflated, Why) ||
        !ExpandBlock(Inflated.Data, size_t(Inflated.Size), Output, Why) ||
        !InflateStoredPacket(Stored.data(), Stored.size(), Block, Why))
    {
        ErrorText = "the packet failed its check (" + Why + ")";
        Stored.clear();
        return false;
    }
    // Sizes are compared first; for an empty output there are no bytes left to compare.
    const bool Same = size_t(Output.Size) == Expanded.size() &&
                      (Output.Size == 0 || std::memcmp(Output.Data, Expanded.data(), Expanded.size()) == 0);
    if (!Same)
    {
        ErrorText = "the packet failed its check (it expands to other bytes than the input)";
        Stored.clear();
        return false;
    }
    // Set only on success; a failed check returns before it.
    Figures.VerifySeconds = SecondsSince(Start);
    return true;
}

// Writes the block's size, little-endian, in the first InflatedSizeFieldBytes bytes, followed by a
// zlib stream of the block.
bool DeflateBlock(const std::vector<unsigned char>& Block, std::vector<unsigned char>& Stored, std::string& ErrorText)
{
    Stored.clear();
    // The size field holds a positive 32-bit value only.
    if (Block.size() > INT32_MAX)
    {
        ErrorText = "the block is too large for the packet's size field";
        return false;
    }
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> Compressor(libdeflate_alloc_compressor(StrongestDeflateLevel));
    // At a level it knows, the compressor fails for want of memory only.
    if (!Compressor)
        throw std::bad_alloc();
    // The bound is room enough for any input at this level; the buffer is then trimmed to what was
    // written.
    const size_t Bound = libdeflate_zlib_compress_bound(Compressor.get(), Block.size());
    Stored.assign(InflatedSizeFieldBytes + Bound, 0);
    const size_t Written = libdeflate_zlib_compress(Compressor.get(), Block.data(), Block.size(),
                                                    Stored.data() + InflatedSizeFieldBytes, Bound);
    // Packets carry the zlib header of a 32 KiB window, no dictionary and the strongest level.
    if (Written < 2 || Stored[InflatedSizeFieldBytes] != 0x78 || Stored[InflatedSizeFieldBytes + 1] != 0xDA)
    {
        ErrorText = "deflate produced no usable zlib stream";
        Stored.clear();
        return false;
    }
    Stored.resize(InflatedSizeFieldBytes + Written);
    // The size is stored only after the stream succeeded and the buffer was trimmed.
    StoreLittleEndian32(Stored.data(), uint32_t(Block.size()));
    return true;
}

// Accepts only a packet whose zlib stream inflates to exactly the recorded size, ends cleanly and
// leaves no bytes after it.
bool InflateStoredPacket(const unsigned char* Stored, size_t StoredSize, std::vector<unsigned char>& Block,
                         std::string& ErrorText)
{
    if (StoredSize < InflatedSizeFieldBytes + 2)
    {
        ErrorText = "the packet is too short to hold a size and a zlib stream";
        return false;
    }
    // zlib counts its input in uInt, so a longer stream could not be passed in one call.
    if (StoredSize - InflatedSizeFieldBytes > UINT_MAX)
    {
        ErrorText = "the packet is too large";
        return false;
    }
    const uint32_t InflatedSize = LoadLittleEndian32(Stored);
    // The launcher holds sizes as int32_t, so a value with the top bit set would be negative
    // there.
    if (InflatedSize > INT32_MAX)
    {
        ErrorText = "the packet's inflated size is negative";
        return false;
    }
    // Deflate cannot expand more than 1032 to 1 (a 258-byte match in two bits at best); a size
    // beyond that is refused before a byte of it is allocated.
    if (uint64_t(InflatedSize) > uint64_t(StoredSize - InflatedSizeFieldBytes) * MostDeflateExpansion)
    {
        ErrorText = "the packet's inflated size " + std::to_string(InflatedSize) + " is more than its " +
                    std::to_string(StoredSize - InflatedSizeFieldBytes) + "-byte zlib stream can hold";
        return false;
    }
    // Allocated only after the size has passed the bound, so a forged size cannot force a huge
    // allocation. For example, a 10-byte stream may claim at most 10320 bytes.
    Block.assign(InflatedSize, 0);

    z_stream Stream{};
    const int Started = inflateInit(&Stream);
    if (Started == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (Started != Z_OK)
    {
        ErrorText = "cannot set up zlib's inflate";
        return false;
    }
    Stream.next_in = const_cast<Bytef*>(Stored + InflatedSizeFieldBytes);
    Stream.avail_in = uInt(StoredSize - InflatedSizeFieldBytes);
    // One byte more room than promised, so that a stream that runs past its size is told apart
    // from one that ends exactly there.
    unsigned char Spare = 0;
    // With a recorded size of zero, the spare byte is the only room, so any output at all counts
    // as running past.
    Stream.next_out = InflatedSize != 0 ? Block.data() : &Spare;
    Stream.avail_out = InflatedSize != 0 ? InflatedSize : 1;
    int Status = inflate(&Stream, Z_FINISH);
    // A full buffer with Z_BUF_ERROR means the stream wanted more room; one spare byte then shows
    // whether it ends or goes past the recorded size.
    if (Status == Z_BUF_ERROR && Stream.avail_out == 0 && InflatedSize != 0)
    {
        Stream.next_out = &Spare;
        Stream.avail_out = 1;
        Status = inflate(&Stream, Z_FINISH);
    }
    const uLong Produced = Stream.total_out;
    const uInt LeftOver = Stream.avail_in;
    const char* const ZlibMessage = Stream.msg;
    // zlib's message is copied before inflateEnd releases the stream.
    const std::string ZlibText = ZlibMessage != nullptr ? ZlibMessage : "";
    inflateEnd(&Stream);

    if (Status == Z_MEM_ERROR)
        throw std::bad_alloc();
    // Overflow is tested before "cut short", since a stream that runs past its size also lacks
    // Z_STREAM_END.
    if (Status == Z_NEED_DICT)
        ErrorText = "the packet's zlib stream asks for a preset dictionary";
    else if (Status == Z_DATA_ERROR)
        ErrorText = "the packet's zlib stream is corrupt (" + ZlibText + ")";
    else if (Produced > InflatedSize)
        ErrorText = "the packet inflates to more than its recorded " + std::to_string(InflatedSize) + " bytes";
    else if (Status != Z_STREAM_END)
        ErrorText = "the packet's zlib stream is cut short";
    else if (Produced != InflatedSize)
        ErrorText = "the packet inflates to " + std::to_string(Produced) + " bytes, not its recorded " +
                    std::to_string(InflatedSize);
    else if (LeftOver != 0)
        ErrorText = "the packet has " + std::to_string(LeftOver) + " bytes after its zlib stream";
    else
        return true;
    // Cleared on every failure, so Block holds bytes only on success.
    Block.clear();
    return false;
}

// Inflates as the launcher does, through DecompressPacket, and leaves the block owned by Inflated.
bool DecompressStoredPacket(const unsigned char* Stored, size_t StoredSize, LauncherBlock& Inflated,
                            std::string& ErrorText)
{
    // The launcher holds its packet's size in 32 bits.
    if (StoredSize > INT32_MAX)
    {
        ErrorText = "the packet is larger than 2 GiB";
        return false;
    }
    BindLinkedZLib();
    // Passed in as the stored size; afterwards its value is taken as the inflated block's size.
    int32_t PacketSize = int32_t(StoredSize);
    std::string Text;
    unsigned char* Block = DecompressPacket(Stored, PacketSize, Text);
    if (Block == nullptr)
    {
        // zlib's own state is memory too; the launcher reports its lack as a stage failure, the
        // packer as what it is.
        std::string MemoryText;
        // The launcher reports a lack of memory only as text, so the text is compared with zlib's
        // own for Z_MEM_ERROR to turn it back into bad_alloc.
        ZLibErrorText(Z_MEM_ERROR, MemoryText);
        if (Text == MemoryText)
            throw std::bad_alloc();
        ErrorText = "it does not inflate: " + Text;
        return false;
    }
    HoldBlock(Inflated, Block, PacketSize);
    return true;
}

// Expands as the launcher does, through ExpandPacket, and leaves the output owned by Expanded.
bool ExpandBlock(const unsigned char* Block, size_t BlockSize, LauncherBlock& Expanded, std::string& ErrorText)
{
    if (BlockSize > INT32_MAX)
    {
        ErrorText = "the block is larger than 2 GiB";
        return false;
    }
    unsigned char* Output = nullptr;
    int32_t OutputSize = 0;
    std::string Text;
    if (!ExpandPacket(Block, int32_t(BlockSize), Output, OutputSize, Text))
    {
        // The launcher's text names the fault's kind only; the format's reader says what it is.
        BlockSummary Summary;
        std::string Why;
        ErrorText = "its block does not expand: " + Text;
        // SummariseBlock is run only for detail, and its reason is added when it finds one.
        if (!SummariseBlock(Block, BlockSize, Summary, Why))
            ErrorText += ": " + Why;
        return false;
    }
    HoldBlock(Expanded, Output, OutputSize);
    return true;
}

// Checks the signature and the header, then reads every token and collects length and distance
// ranges for literals and references.
bool SummariseBlock(const unsigned char* Block, size_t BlockSize, BlockSummary& Summary, std::string& ErrorText)
{
    Summary = BlockSummary{};
    if (BlockSize > INT32_MAX)
    {
        ErrorText = "the block is larger than 2 GiB";
        return false;
    }
    PacketHeader Header;
    // Starting at NoSignature means a block without the signature is refused without its header
    // being read.
    BlockFault Fault = BlockFault::NoSignature;
    if (HasExpandSignature(Block, int32_t(BlockSize)))
        Fault = CheckPacketHeader(Block, int32_t(BlockSize), Header);
    if (Fault != BlockFault::None)
    {
        ErrorText = BlockFaultText(Fault);
        // The raw header fields are added only when the block is long enough to hold a header and
        // does have the signature.
        if (BlockSize >= size_t(PacketHeaderSize) && Fault != BlockFault::NoSignature)
        {
            const PacketHeader Fields = LoadPacketHeader(Block);
            ErrorText += " (OutputSize " + std::to_string(Fields.OutputSize) + ", InputSize " +
                         std::to_string(Fields.InputSize) + ", ReferenceCount " +
                         std::to_string(Fields.ReferenceCount) + ", block " + std::to_string(BlockSize) + " bytes)";
        }
        return false;
    }
    Summary.OutputSize = Header.OutputSize;
    Summary.InputSize = Header.InputSize;
    Summary.ReferenceCount = Header.ReferenceCount;

    TokenReader Reader = StartTokens(Block, Header);
    // The literal callback counts lengths only; the reference callback also tracks the nearest and
    // furthest distances, the first reference setting the nearest.
    Fault = ReadTokens(
        Reader, [&Summary](uint32_t, const unsigned char*, uint32_t Length) { AddToken(Summary.Literals, Length); },
        [&Summary](uint32_t, uint32_t, uint32_t Length, uint32_t Distance) {
            TokenFigures& Figures = Summary.References;
            if (Figures.Count == 0 || Distance < Figures.NearestDistance)
                Figures.NearestDistance = Distance;
            Figures.FurthestDistance = std::max(Figures.FurthestDistance, Distance);
            AddToken(Figures, Length);
        });
    // These faults mean the tokens ran out too soon, so the reason gives how far the output and
    // the reference count got.
    if (Fault == BlockFault::OutputShort || Fault == BlockFault::ReferencesShort)
    {
        ErrorText = std::string(BlockFaultText(Fault)) + " (" + std::to_string(Reader.Position) +
                    " bytes of OutputSize " + std::to_string(Reader.OutputSize) + ", " +
                    std::to_string(Reader.References) + " references of ReferenceCount " +
                    std::to_string(Reader.ReferenceCount) + ")";
        return false;
    }
    if (Fault != BlockFault::None)
    {
        // Every other fault names the offset of the token it was found in.
        ErrorText = std::string(BlockFaultText(Fault)) + " (token at block offset " +
                    std::to_string(Reader.TokenStart - Block) + ")";
        return false;
    }
    return true;
}

// The text of a C header with two defines, written by pack --header beside the packet.
std::string SizesHeaderText(uint64_t StoredSize, uint64_t SetupSplitOffset)
{
    return "/* Written by PackSetup for the packet beside it. */\n"
           "#define PACKED_STORED_SIZE " +
           std::to_string(StoredSize) +
           "\n"
           "#define PACKED_SETUP_SPLIT_OFFSET " +
           std::to_string(SetupSplitOffset) + "\n";
}
