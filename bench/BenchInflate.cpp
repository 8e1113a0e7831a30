// Inflate speed of zlib images, the way the launcher uses them: each image is loaded with
// LoadLibrary and bound by name, and inflates the same packet's stream in one call with Z_FINISH
// into a block touched beforehand. Rounds are interleaved (the images take turns, their order
// reversed every other round), since the machine is noisy.
//   BenchInflate PACKET ROUNDS IMAGE…
// prints one line per image: "image PATH median_ms M min_ms N ratio R", where R is the median,
// over the rounds, of the image's time against the first image's time in the same round.
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using InflateInitProcedure = int(ZEXPORT*)(z_streamp, const char*, int);
using InflateProcedure = int(ZEXPORT*)(z_streamp, int);
using InflateEndProcedure = int(ZEXPORT*)(z_streamp);

struct Image
{
    const char* Path;
    InflateInitProcedure InflateInit;
    InflateProcedure Inflate;
    InflateEndProcedure InflateEnd;
    std::vector<double> Milliseconds;
};

template <typename Procedure>
static Procedure LookUp(HMODULE Library, const char* Name)
{
    return reinterpret_cast<Procedure>(reinterpret_cast<void (*)()>(GetProcAddress(Library, Name)));
}

static double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

int main(int ArgumentCount, char** Arguments)
{
    if (ArgumentCount < 4)
    {
        std::fprintf(stderr, "usage: BenchInflate PACKET ROUNDS IMAGE...\n");
        return 2;
    }
    std::FILE* File = std::fopen(Arguments[1], "rb");
    if (File == nullptr)
        return 1;
    std::vector<unsigned char> Packet;
    unsigned char Buffer[65536];
    for (size_t Read; (Read = std::fread(Buffer, 1, sizeof Buffer, File)) > 0;)
        Packet.insert(Packet.end(), Buffer, Buffer + Read);
    std::fclose(File);
    if (Packet.size() < 4)
        return 1;
    const unsigned long InflatedSize = Packet[0] | Packet[1] << 8 | Packet[2] << 16 | unsigned(Packet[3]) << 24;
    std::vector<unsigned char> Output(InflatedSize, 0);
    const int Rounds = std::atoi(Arguments[2]);

    std::vector<Image> Images;
    for (int Index = 3; Index < ArgumentCount; ++Index)
    {
        const HMODULE Library = LoadLibraryA(Arguments[Index]);
        if (Library == nullptr)
        {
            std::fprintf(stderr, "cannot load %s\n", Arguments[Index]);
            return 1;
        }
        Images.push_back({Arguments[Index], LookUp<InflateInitProcedure>(Library, "inflateInit_"),
                          LookUp<InflateProcedure>(Library, "inflate"), LookUp<InflateEndProcedure>(Library, "inflateEnd"),
                          {}});
    }

    LARGE_INTEGER Frequency;
    QueryPerformanceFrequency(&Frequency);
    for (int Round = 0; Round < Rounds; ++Round)
        for (size_t Turn = 0; Turn < Images.size(); ++Turn)
        {
            Image& Current = Images[Round % 2 == 0 ? Turn : Images.size() - 1 - Turn];
            z_stream Stream = {};
            Stream.next_in = Packet.data() + 4;
            Stream.avail_in = uInt(Packet.size() - 4);
            Current.InflateInit(&Stream, "1.0.4", int(sizeof Stream));
            Stream.next_out = Output.data();
            Stream.avail_out = uInt(Output.size());
            LARGE_INTEGER Start, End;
            QueryPerformanceCounter(&Start);
            const int Result = Current.Inflate(&Stream, Z_FINISH);
            QueryPerformanceCounter(&End);
            Current.InflateEnd(&Stream);
            if (Result != Z_STREAM_END)
            {
                std::fprintf(stderr, "%s: inflate gave %d\n", Current.Path, Result);
                return 1;
            }
            Current.Milliseconds.push_back(double(End.QuadPart - Start.QuadPart) * 1000.0 / double(Frequency.QuadPart));
        }

    for (const Image& Each : Images)
    {
        std::vector<double> Ratios;
        for (int Round = 0; Round < Rounds; ++Round)
            Ratios.push_back(Each.Milliseconds[Round] / Images[0].Milliseconds[Round]);
        std::printf("image %s median_ms %.2f min_ms %.2f ratio %.4f\n", Each.Path, Median(Each.Milliseconds),
                    *std::min_element(Each.Milliseconds.begin(), Each.Milliseconds.end()), Median(Ratios));
    }
    return 0;
}
