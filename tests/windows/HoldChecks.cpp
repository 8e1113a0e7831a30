// Checks, on the real Win32 calls, what HoldWrittenFile gives the launcher: while a written file
// is held, others may read it but nobody may write, remove or rename it, and the system still
// loads and starts it; a file changed between the write and the hold, or still open for writing
// somewhere, is refused.
//
//   HoldChecks FOLDER LIBRARY PROGRAM
//
// FOLDER takes the files written; LIBRARY is a library and PROGRAM a program that ends by itself
// when started without arguments, both copied in and used while held. Prints one line for each
// check, "PASS name" or "FAIL name: what happened"; the exit status is 0 when every check passed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "TempFiles.h"

static int Failures = 0;

static void Check(const std::string& Name, bool Passed, const std::string& Detail)
{
    if (Passed)
        std::printf("PASS %s\n", Name.c_str());
    else
        std::printf("FAIL %s: %s\n", Name.c_str(), Detail.c_str());
    Failures += Passed ? 0 : 1;
}

static std::string ReadWhole(const char* Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

static std::string Code(const char* What, DWORD ErrorCode)
{
    return std::string(What) + " (error " + std::to_string(ErrorCode) + ")";
}

// Writes Content to Path and holds it; INVALID_HANDLE_VALUE after a failed check.
static HANDLE WriteAndHold(const std::string& Name, const std::string& Content, const std::string& Path)
{
    std::string Text;
    if (!WriteBufferToFile(Content.data(), int32_t(Content.size()), Path, Text))
    {
        Check(Name, false, Text);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE Held = HoldWrittenFile(Content.data(), int32_t(Content.size()), Path, Text);
    if (Held == INVALID_HANDLE_VALUE)
        Check(Name, false, Text);
    return Held;
}

static void CheckHeldLibrary(const std::string& Folder, const std::string& Library)
{
    const std::string Path = Folder + "\\held.dll";
    const HANDLE Held = WriteAndHold("held library", Library, Path);
    if (Held == INVALID_HANDLE_VALUE)
        return;
    const HANDLE Reader = CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Check("held library: others may read it", Reader != INVALID_HANDLE_VALUE, Code("refused", GetLastError()));
    if (Reader != INVALID_HANDLE_VALUE)
        CloseHandle(Reader);
    const HANDLE Writer = CreateFileA(Path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Check("held library: nobody may open it for writing", Writer == INVALID_HANDLE_VALUE, "opened");
    if (Writer != INVALID_HANDLE_VALUE)
        CloseHandle(Writer);
    Check("held library: nobody may remove it", !DeleteFileA(Path.c_str()), "removed");
    Check("held library: nobody may rename it", !MoveFileA(Path.c_str(), (Folder + "\\moved.dll").c_str()), "renamed");
    const HMODULE Module = LoadLibraryA(Path.c_str());
    Check("held library: LoadLibraryA loads it", Module != nullptr, Code("not loaded", GetLastError()));
    CloseHandle(Held);
    if (Module != nullptr)
        FreeLibrary(Module);
}

static void CheckHeldProgram(const std::string& Folder, const std::string& Program)
{
    const std::string Path = Folder + "\\held.exe";
    const HANDLE Held = WriteAndHold("held program", Program, Path);
    if (Held == INVALID_HANDLE_VALUE)
        return;
    std::string CommandLine = "\"" + Path + "\"";
    STARTUPINFOA Startup;
    std::memset(&Startup, 0, sizeof Startup);
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Process;
    const BOOL Started = CreateProcessA(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &Startup, &Process);
    Check("held program: CreateProcessA starts it", Started, Code("not started", GetLastError()));
    CloseHandle(Held);
    if (Started)
    {
        WaitForSingleObject(Process.hProcess, INFINITE);
        CloseHandle(Process.hThread);
        CloseHandle(Process.hProcess);
    }
}

// What another process might do between the write and the hold, and what the hold must answer.
static void CheckRefusals(const std::string& Folder)
{
    struct Case
    {
        const char* Name;
        bool KeepWriterOpen;
        const char* Reason;
    };
    const Case Cases[] = {
        {"changed between the write and the hold: refused", false, "File content differs from what was written"},
        {"still open for writing elsewhere: refused", true, "Sharing violation"},
    };
    const std::string Content(100000, 'c');
    for (const Case& C : Cases)
    {
        const std::string Path = Folder + "\\changed.exe";
        std::string Text;
        if (!WriteBufferToFile(Content.data(), int32_t(Content.size()), Path, Text))
        {
            Check(C.Name, false, Text);
            continue;
        }
        const HANDLE Writer = CreateFileA(Path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD Written = 0;
        SetFilePointer(Writer, 99999, nullptr, FILE_BEGIN);
        WriteFile(Writer, C.KeepWriterOpen ? "c" : "!", 1, &Written, nullptr);
        if (!C.KeepWriterOpen)
            CloseHandle(Writer);
        const HANDLE Held = HoldWrittenFile(Content.data(), int32_t(Content.size()), Path, Text);
        if (C.KeepWriterOpen)
            CloseHandle(Writer);
        const std::string Expected = "Failed to verify file: " + Path + "\r\n" + C.Reason;
        Check(C.Name, Held == INVALID_HANDLE_VALUE && Text == Expected, Held == INVALID_HANDLE_VALUE ? Text : "held");
        if (Held != INVALID_HANDLE_VALUE)
            CloseHandle(Held);
        DeleteFileA(Path.c_str());
    }
}

int main(int ArgumentTotal, char** Arguments)
{
    if (ArgumentTotal != 4)
    {
        std::fprintf(stderr, "usage: HoldChecks FOLDER LIBRARY PROGRAM\n");
        return 2;
    }
    CheckHeldLibrary(Arguments[1], ReadWhole(Arguments[2]));
    CheckHeldProgram(Arguments[1], ReadWhole(Arguments[3]));
    CheckRefusals(Arguments[1]);
    // The last line: a run that ends before it, a crash among them, is seen as such.
    std::printf("END\n");
    return Failures == 0 ? 0 : 1;
}
