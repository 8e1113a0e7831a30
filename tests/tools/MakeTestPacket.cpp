// Makes the damaged and oversized packets that the launcher process tests carry:
//   MakeTestPacket MODE IN_PACKET IN_SIZES OUT_PACKET OUT_SIZES
// MODE adler      the last byte of the stream (its Adler-32) changed
//      signature  the expansion signature's fourth byte changed, the stream made anew
//      split      the setup program said to be one byte longer than the whole output
//      huge       a fresh packet that expands to 1 GiB from a few bytes (IN_* unused)
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Ucs1Blocks.h"

using Ucs1Blocks::Bytes;

static Bytes ReadBytes(const char* Path)
{
    std::ifstream File(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

static Bytes Inflate(const Bytes& Packet)
{
    uLongf Size = LoadLittleEndian32(Packet.data());
    Bytes Inflated(Size);
    if (uncompress(Inflated.data(), &Size, Packet.data() + InflatedSizeFieldBytes,
                   uLong(Packet.size() - InflatedSizeFieldBytes)) != Z_OK)
        std::exit(3);
    return Inflated;
}

static long ReadSplit(const char* SizesPath)
{
    std::ifstream File(SizesPath);
    std::string Word;
    while (File >> Word)
        if (Word == "PACKED_SETUP_SPLIT_OFFSET" && File >> Word)
            return std::atol(Word.c_str());
    std::exit(3);
}

int main(int ArgumentTotal, char** Arguments)
{
    if (ArgumentTotal != 6)
    {
        std::fprintf(stderr, "usage: MakeTestPacket adler|signature|split|huge IN_PACKET IN_SIZES OUT_PACKET OUT_SIZES\n");
        return 2;
    }
    const std::string Mode = Arguments[1];
    Bytes Packet;
    long Split = 1000;
    if (Mode == "huge")
        Packet = Ucs1Blocks::ZLibPacket(Ucs1Blocks::DoublingChain(1u << 30, Bytes(16, 'h')));
    else
    {
        Packet = ReadBytes(Arguments[2]);
        Split = ReadSplit(Arguments[3]);
        if (Mode == "adler")
            Packet.back() ^= 0x01;
        else if (Mode == "signature")
        {
            Bytes Inflated = Inflate(Packet);
            Inflated[3] = '2';
            Packet = Ucs1Blocks::ZLibPacket(Inflated);
        }
        else if (Mode == "split")
            Split = long(LoadPacketHeader(Inflate(Packet).data()).OutputSize) + 1;
        else
            return 2;
    }
    std::ofstream(Arguments[4], std::ios::binary).write(reinterpret_cast<const char*>(Packet.data()), std::streamsize(Packet.size()));
    std::ofstream(Arguments[5]) << "#define PACKED_STORED_SIZE " << Packet.size() << "\n#define PACKED_SETUP_SPLIT_OFFSET "
                                << Split << "\n";
    return 0;
}
