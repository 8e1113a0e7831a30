// Writes the demo package file: MakeDemoPackage OUTPUT [SIZE]
#include <cstdio>
#include <cstdlib>

#include "DemoPackage.h"

int main(int ArgumentTotal, char** Arguments)
{
    if (ArgumentTotal < 2 || ArgumentTotal > 3)
    {
        std::fprintf(stderr, "usage: MakeDemoPackage OUTPUT [SIZE]\n");
        return 2;
    }
    // Read in 64 bits and held to what a vector of this build can take: on a 32-bit system
    // unsigned long stops at 4 GiB and a vector at 2 GiB, and a larger size would end the program
    // on an uncaught exception.
    const unsigned long long Asked = ArgumentTotal == 3 ? std::strtoull(Arguments[2], nullptr, 10) : 2 * 1024 * 1024;
    if (Asked > std::vector<unsigned char>().max_size())
    {
        std::fprintf(stderr, "MakeDemoPackage: %s bytes are more than this build can hold\n", Arguments[2]);
        return 2;
    }
    const auto Size = size_t(Asked);
    const std::vector<unsigned char> Package = MakeDemoPackage(Size < 4 ? 4 : Size);
    FILE* File = std::fopen(Arguments[1], "wb");
    if (File == nullptr || std::fwrite(Package.data(), 1, Package.size(), File) != Package.size() ||
        std::fclose(File) != 0)
    {
        std::perror(Arguments[1]);
        return 1;
    }
    return 0;
}
