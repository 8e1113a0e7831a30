/*
 * Recording doubles for the launcher sequence. Each double appends one line to Events and checks
 * Script to decide whether to fail, throw or succeed. Blocks from the stage doubles are tracked in
 * Blocks until ReleaseBlock frees them. Holds are tracked in Holds until CloseHandle closes them,
 * so LiveBlocks and LiveHolds count what a run left open. Before each RunInstall a test sets
 * Script, clears Events and calls ResetSequenceState, because all of this state is global and
 * outlives a test.
 */
#include "SequenceDoubles.h"

#include <map>
#include <stdexcept>

#include "BlockPages.h"
#include "ErrorReport.h"
#include "Install.h"
#include "InstallConsts.h"
#include "Memory.h"
#include "PacketInflate.h"
#include "SetupData.h"
#include "SetupProcess.h"
#include "TempFiles.h"
#include "UltraDecompress.h"
#include "ZLibBinding.h"
#include "ZLibData.h"

SequenceScript Script;
std::vector<std::string> Events;

// Each live block maps to the name printed when it is released. ReleaseBlock looks the block up
// with at(), so freeing a block twice, or one NewBlock never made, throws std::out_of_range
// instead of passing silently.
static std::map<void*, std::string> Blocks;
// LoadLibraryA sets this on failure, CloseHandle clears it, and GetLastError returns it.
static DWORD ThreadLastError = 0;
// Only its address is used, as the module handle, so FreeLibrary can tell the loaded library from
// any other handle.
static int LibraryToken;

// The bytes are value-initialised to zero, and the block is registered under Name until
// ReleaseBlock frees it.
static unsigned char* NewBlock(const char* Name, size_t Size)
{
    auto* Block = new unsigned char[Size]();
    Blocks[Block] = Name;
    return Block;
}

// Clears the pointers and text that the sequence reads as already set, so each test starts with
// none of them.
void ResetSequenceState()
{
    ZLibHandle = nullptr;
    InflatedData = nullptr;
    ExpandedOutput = nullptr;
    ErrorText.clear();
}

// A count of zero after a run means every buffer made by the stage doubles was released.
int LiveBlocks()
{
    return int(Blocks.size());
}

// The stored items and their sizes; the packet once it is found.
static const unsigned char Image[5] = {};
static const unsigned char Packet[40] = {};
const unsigned char* const ZLibImageAddress = Image;
// This size appears in the events as "Write …zlib.dll 5".
extern "C" const int32_t ZLibImageSize = 5;
const unsigned char* StoredPacketAddress = nullptr;
int32_t PacketStoredSize = 0;
int32_t SetupSplitOffset = 0;

// Fails with a text when Script.PacketFound is false. Otherwise it publishes the 40-byte packet
// and the split offset.
bool LocateStoredPacket(std::string& Text)
{
    if (!Script.PacketFound)
    {
        Text = "no packet section";
        return false;
    }
    StoredPacketAddress = Packet;
    PacketStoredSize = 40;
    // With the default expanded size of 8, split 3 gives a 3-byte setup program write and a 5-byte
    // package write. An ExpandedSize of 2 is shorter than the split.
    SetupSplitOffset = 3;
    return true;
}

// Temporary files.
std::string TempDir, ZLibPath, SetupExePath, SetupPakPath;

// Leaves all paths unset on failure. Every path starts with TempDir, which is what the failure
// checks of the write and hold doubles compare against.
bool PrepareTempPaths()
{
    if (!Script.TempPaths)
        return false;
    TempDir = "/tmp/seq/";
    ZLibPath = TempDir + "zlib.dll";
    SetupExePath = TempDir + "Talvorin_Setup.exe";
    SetupPakPath = TempDir + "Talvorin_Setup.pak";
    return true;
}

// Records the write before deciding. Only the file whose full path is TempDir plus FailWriteOf
// fails. The buffer itself is never read.
bool WriteBufferToFile(const void*, int32_t Size, const std::string& FileName, std::string& Text)
{
    Events.push_back("Write " + FileName + " " + std::to_string(Size));
    if (!Script.FailWriteOf.empty() && FileName == TempDir + Script.FailWriteOf)
    {
        Text = "write failed: " + Script.FailWriteOf;
        return false;
    }
    return true;
}

// Each hold is a handle of its own, named after the file it holds.
static std::map<HANDLE, std::string> Holds;

int LiveHolds()
{
    return int(Holds.size());
}

// On success, returns a fresh heap byte as the handle. It is stored under the file name without
// TempDir, so the close records "Close zlib.dll". A failed hold stores nothing.
HANDLE HoldWrittenFile(const void*, int32_t Size, const std::string& FileName, std::string& Text)
{
    Events.push_back("Hold " + FileName + " " + std::to_string(Size));
    if (!Script.FailHoldOf.empty() && FileName == TempDir + Script.FailHoldOf)
    {
        Text = "hold failed: " + Script.FailHoldOf;
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE Hold = new char;
    Holds[Hold] = FileName.substr(TempDir.size());
    return Hold;
}

// Only records the deletion; it never fails.
void DeleteFileWithRetry(const std::string& FileName)
{
    Events.push_back("Delete " + FileName);
}

// Messages.
const char* const LineBreak = "\r\n";

void ShowError(const std::string& Text)
{
    Events.push_back("Show " + Text);
}

std::string SystemErrorText(DWORD ErrorCode)
{
    return "system text " + std::to_string(ErrorCode);
}

// Memory.
void ReleaseBlock(void* Block)
{
    Events.push_back("Release " + Blocks.at(Block));
    Blocks.erase(Block);
    delete[] static_cast<unsigned char*>(Block);
}

void InstallMemoryHandler()
{
}

void DiscardReadOnlyPages(const void*, size_t)
{
}

// The library.
HMODULE ZLibHandle = nullptr;
const char* const MissingFunctionsText = "One or more functions are missing from the compression library.";

// On failure it sets error 126. The expected message "system text 126" thus checks that the
// sequence reads the error before closing the library's hold.
HMODULE LoadLibraryA(LPCSTR FileName)
{
    Events.push_back(std::string("LoadLibrary ") + FileName);
    if (Script.LoadFails)
    {
        ThreadLastError = 126;
        return nullptr;
    }
    return &LibraryToken;
}

BOOL FreeLibrary(HMODULE Module)
{
    Events.push_back(Module == &LibraryToken ? "FreeLibrary" : "FreeLibrary of something else");
    return TRUE;
}

DWORD GetLastError()
{
    return ThreadLastError;
}

// Closing a handle HoldWrittenFile did not return, or closing one twice, throws from at().
BOOL CloseHandle(HANDLE Object)
{
    Events.push_back("Close " + Holds.at(Object));
    Holds.erase(Object);
    delete static_cast<char*>(Object);
    // As a real close may: an error code wanted from an earlier call must be taken before.
    ThreadLastError = 0;
    return TRUE;
}

bool ResolveZLibEntryPoints(HMODULE)
{
    Events.push_back("Resolve");
    return !Script.ResolveFails;
}

// The stages.
unsigned char* DecompressPacket(const unsigned char*, int32_t& Size, std::string& Text)
{
    Events.push_back("Decompress " + std::to_string(Size));
    if (Script.DecompressFails)
    {
        Text = "Compression data error";
        return nullptr;
    }
    Size = 8;
    return NewBlock("inflated", 8);
}

// When asked to throw, it releases its own block and clears Output first. "Release expanded" is
// therefore recorded before the sequence's own cleanup runs.
bool ExpandPacket(const unsigned char*, int32_t InflatedSize, unsigned char*& Output, int32_t& OutputSize,
                  std::string& Text)
{
    Events.push_back("Expand " + std::to_string(InflatedSize));
    Text.clear();
    if (Script.ExpandFails)
    {
        Text = "Compressed data has an invalid signature";
        return false;
    }
    OutputSize = Script.ExpandedSize;
    Output = NewBlock("expanded", size_t(OutputSize));
    if (Script.ExpandThrows)
    {
        ReleaseBlock(Output);
        Output = nullptr;
        throw std::runtime_error("raised inside the expansion");
    }
    return true;
}

// The hold is closed before either failure, so "Close Talvorin_Setup.exe" always precedes the
// message or the exception.
bool RunSetupProgram(HANDLE ProgramFile)
{
    Events.push_back("RunSetupProgram holding " + Holds.at(ProgramFile));
    // The real one closes the hold once the start has returned, before anything else.
    CloseHandle(ProgramFile);
    if (Script.RunThrows)
        throw std::runtime_error("raised while the setup program runs");
    if (Script.RunFails)
    {
        ShowError("start failed");
        return false;
    }
    return true;
}
