// A setup program for the tests: records what it was given and what it found, then ends with the
// status it is told to. TALVORIN_PROBE_RECORD names the record file (one "key=value" a line);
// TALVORIN_PROBE_EXIT the exit status (default 0); TALVORIN_PROBE_MAPS, where the platform has
// one, the launcher's table of mapped files, to tell whether it holds the library loaded. Where
// the platform lists a process's open descriptors, they are recorded too.
//
// For each of the three files it records which file object stands at the name ("identity
// NAME=", FileIdentity.h), so that the tests can tell a file the launcher made from one that was
// there before. TALVORIN_PROBE_PAUSE=MILLISECONDS
// makes it wait that long first, so that tests can run two launchers over each other.
// TALVORIN_PROBE_KEEP=PATH copies the package file it finds beside itself to PATH, for the tests
// to compare with the package the launcher was made around.
//
// TALVORIN_PROBE_ALLOCATE=MEBIBYTES makes it do nothing but try to allocate and touch that much
// memory: exit status 0 when it had it, 1 when not. The tests ask it whether a memory limit binds
// a program of this build on this machine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "FileIdentity.h"

#if defined(_WIN32)
static void Pause(unsigned long Milliseconds)
{
    Sleep(Milliseconds);
}
#else
#include <time.h>

#include <cerrno>

static void Pause(unsigned long Milliseconds)
{
    timespec Remaining{time_t(Milliseconds / 1000), long(Milliseconds % 1000) * 1000000L};
    while (nanosleep(&Remaining, &Remaining) != 0 && errno == EINTR)
    {
    }
}
#endif

static std::string FolderOf(const std::string& Path)
{
    const size_t Slash = Path.find_last_of("/\\");
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

static long FileSizeOrMinusOne(const std::string& Path)
{
    std::error_code Error;
    const auto Size = std::filesystem::file_size(Path, Error);
    return Error ? -1L : long(Size);
}

// The descriptors open when the program starts, before it opens any of its own.
static std::string InheritedDescriptors()
{
    std::string Descriptors;
    std::error_code Error;
    if (!std::filesystem::exists("/proc/self/fd", Error))
        return Descriptors;
    for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd", Error))
    {
        // The listing's own descriptor is no inheritance.
        const std::string Target = std::filesystem::read_symlink(Entry.path(), Error).string();
        if (Target.rfind("/proc/", 0) == 0 && Target.find("/fd") != std::string::npos)
            continue;
        Descriptors += (Descriptors.empty() ? "" : ",") + Entry.path().filename().string();
    }
    return Descriptors;
}

int main(int ArgumentTotal, char** Arguments)
{
    if (const char* Mebibytes = std::getenv("TALVORIN_PROBE_ALLOCATE"))
    {
        const size_t Size = size_t(std::strtoul(Mebibytes, nullptr, 10)) << 20;
        void* Block = std::malloc(Size);
        if (Block == nullptr)
            return 1;
        std::memset(Block, 1, Size);
        std::free(Block);
        return 0;
    }
    const std::string Inherited = InheritedDescriptors();
    if (const char* PauseText = std::getenv("TALVORIN_PROBE_PAUSE"))
        Pause(std::strtoul(PauseText, nullptr, 10));
    const char* RecordPath = std::getenv("TALVORIN_PROBE_RECORD");
    const char* ExitText = std::getenv("TALVORIN_PROBE_EXIT");
    if (RecordPath != nullptr)
    {
        FILE* Record = std::fopen(RecordPath, "wb");
        if (Record == nullptr)
            return 99;
        std::fprintf(Record, "argc=%d\n", ArgumentTotal);
        for (int Index = 0; Index < ArgumentTotal; ++Index)
            std::fprintf(Record, "arg%d=%s\n", Index, Arguments[Index]);
        std::error_code Error;
        std::fprintf(Record, "cwd=%s\n", std::filesystem::current_path(Error).string().c_str());
        const std::string Folder = FolderOf(Arguments[0]);
        for (const char* Name : {"zlib.dll", "Talvorin_Setup.exe", "Talvorin_Setup.pak"})
            std::fprintf(Record, "size %s=%ld\n", Name, FileSizeOrMinusOne(Folder + Name));
        for (const char* Name : {"zlib.dll", "Talvorin_Setup.exe", "Talvorin_Setup.pak"})
            std::fprintf(Record, "identity %s=%s\n", Name, FileIdentity(Folder + Name).c_str());
        if (!Inherited.empty())
            std::fprintf(Record, "descriptors=%s\n", Inherited.c_str());
        if (const char* MapsPath = std::getenv("TALVORIN_PROBE_MAPS"))
        {
            std::ifstream Maps(MapsPath);
            std::string Line;
            bool Loaded = false;
            while (std::getline(Maps, Line))
                Loaded = Loaded || Line.find(Folder + "zlib.dll") != std::string::npos;
            std::fprintf(Record, "library loaded=%d\n", Loaded ? 1 : 0);
        }
        std::fclose(Record);
    }
    if (const char* KeepPath = std::getenv("TALVORIN_PROBE_KEEP"))
    {
        std::error_code Error;
        std::filesystem::copy_file(FolderOf(Arguments[0]) + "Talvorin_Setup.pak", KeepPath,
                                   std::filesystem::copy_options::overwrite_existing, Error);
    }
    return ExitText != nullptr ? std::atoi(ExitText) : 0;
}
