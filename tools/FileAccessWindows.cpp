// The packer's file access on Windows (FileAccess.h), on the ANSI Win32 calls: the guarantees of
// the POSIX one. An output is written to a hidden temporary beside it that nobody else may open
// meanwhile, made visible once complete and moved over the final name with MoveFileExA; a
// console control event removes the temporaries before the process ends.
#include "FileAccess.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "PendingTemporaries.h"

namespace
{

std::string Quoted(const std::string& Path)
{
    return "'" + Path + "'";
}

// The system's text for an error, without the full stop and line break that it ends with (as
// strerror gives it on POSIX).
std::string SystemText(DWORD Error)
{
    char Text[512];
    const DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Error,
                                        0, Text, sizeof Text, nullptr);
    std::string Result(Text, Length);
    while (!Result.empty() && std::strchr(" .\r\n", Result.back()) != nullptr)
        Result.pop_back();
    return Result.empty() ? "system error " + std::to_string(Error) : Result;
}

std::string LastErrorText()
{
    return SystemText(GetLastError());
}

HANDLE AsHandle(const PendingFile& File)
{
    return reinterpret_cast<HANDLE>(File.Handle);
}

// An existing file or folder, links followed as stat follows them on POSIX. Folders open too
// (FILE_FLAG_BACKUP_SEMANTICS), so that one is named as what it is rather than refused with
// "access denied". Others may go on reading, writing and even removing it meanwhile, as on POSIX.
HANDLE OpenExisting(const std::string& Path, DWORD Access)
{
    return CreateFileA(Path.c_str(), Access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A file on a disk that is not a folder: devices (NUL, CON, COM1), pipes and folders open too.
bool IsRegularFile(HANDLE File, BY_HANDLE_FILE_INFORMATION& Information)
{
    return GetFileType(File) == FILE_TYPE_DISK && GetFileInformationByHandle(File, &Information) != 0 &&
           (Information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

enum class Standing
{
    Unopened, // GetLastError says why
    Folder,
    RegularFile,
    Other,
};

// What stands at Path; a regular file's information in Information.
Standing WhatStandsAt(const std::string& Path, BY_HANDLE_FILE_INFORMATION& Information)
{
    const HANDLE File = OpenExisting(Path, FILE_READ_ATTRIBUTES);
    if (File == INVALID_HANDLE_VALUE)
        return Standing::Unopened;
    Standing Found = Standing::Other;
    if (IsRegularFile(File, Information))
        Found = Standing::RegularFile;
    else if (GetFileInformationByHandle(File, &Information) != 0 &&
             (Information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        Found = Standing::Folder;
    CloseHandle(File);
    return Found;
}

// A console control event's handler runs on a thread of its own while the packer goes on, so the
// temporaries are remembered, forgotten and removed under a lock, and the handler holds it to the
// end: no temporary is made or moved into place once it has begun.
SRWLOCK TemporariesLock = SRWLOCK_INIT;

BOOL WINAPI RemoveTemporariesAndStop(DWORD)
{
    // Never let go: the process ends with this lock held.
    AcquireSRWLockExclusive(&TemporariesLock);
    // A temporary is open for writing, but shares deletion: it goes when the process ends.
    RemoveRememberedTemporaries([](const char* Path) { DeleteFileA(Path); });
    // The next handler, the system's own, ends the process as it would have.
    return FALSE;
}

// A name like mkstemp's: a dot before the final name, as on POSIX (it gets Windows' own hidden
// mark too when it is made), and six letters that differ from one process, moment and attempt to
// the next (splitmix64's finaliser spreads the three over all of them).
std::string TemporaryName(const std::string& Prefix, const std::string& Name, unsigned Attempt)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    LARGE_INTEGER Counter;
    QueryPerformanceCounter(&Counter);
    uint64_t Mixed = uint64_t(Counter.QuadPart) ^ uint64_t(GetCurrentProcessId()) << 40 ^ Attempt;
    Mixed = (Mixed ^ Mixed >> 30) * 0xBF58476D1CE4E5B9u;
    Mixed = (Mixed ^ Mixed >> 27) * 0x94D049BB133111EBu;
    Mixed ^= Mixed >> 31;
    std::string Unique;
    for (int Index = 0; Index < 6; ++Index)
    {
        Unique += Letters[Mixed % (sizeof Letters - 1)];
        Mixed /= sizeof Letters - 1;
    }
    return Prefix + "." + Name + "." + Unique;
}

} // namespace

void RemovePendingFilesOnInterrupt()
{
    SetConsoleCtrlHandler(RemoveTemporariesAndStop, TRUE);
}

bool ErrorOutputShowsProgress()
{
    const HANDLE Output = GetStdHandle(STD_ERROR_HANDLE);
    DWORD Mode = 0;
    if (Output == nullptr || Output == INVALID_HANDLE_VALUE || GetConsoleMode(Output, &Mode) == 0)
        return false;
    // A console before Windows 10 shows the escape sequence rather than obeying it.
    return (Mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(Output, Mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool RegularFileSize(const std::string& Path, uint64_t& Size, std::string& ErrorText)
{
    BY_HANDLE_FILE_INFORMATION Information;
    const Standing Found = WhatStandsAt(Path, Information);
    if (Found != Standing::RegularFile)
    {
        ErrorText = "cannot read " + Quoted(Path) + ": " +
                    (Found == Standing::Unopened ? LastErrorText() : "not a regular file");
        return false;
    }
    Size = uint64_t(Information.nFileSizeHigh) << 32 | Information.nFileSizeLow;
    return true;
}

bool ReadWholeFile(const std::string& Path, std::vector<unsigned char>& Contents, std::string& ErrorText)
{
    Contents.clear();
    const HANDLE File = OpenExisting(Path, GENERIC_READ);
    if (File == INVALID_HANDLE_VALUE)
    {
        ErrorText = "cannot read " + Quoted(Path) + ": " + LastErrorText();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION Information;
    if (!IsRegularFile(File, Information))
    {
        ErrorText = "cannot read " + Quoted(Path) + ": not a regular file";
        CloseHandle(File);
        return false;
    }
    // As on POSIX: the size is a hint only, with one byte of room beyond it for the read that
    // finds the end, and a file that no buffer of this address space can hold is memory that
    // cannot be had.
    const uint64_t Size = uint64_t(Information.nFileSizeHigh) << 32 | Information.nFileSizeLow;
    if (Size >= Contents.max_size())
    {
        CloseHandle(File);
        throw std::bad_alloc();
    }
    Contents.resize(size_t(Size) + 1);
    size_t Filled = 0;
    for (;;)
    {
        if (Filled == Contents.size())
            Contents.resize(Contents.size() + 65536);
        // ReadFile counts in 32 bits.
        const DWORD Wanted = DWORD(std::min<size_t>(Contents.size() - Filled, size_t(1) << 30));
        DWORD Got = 0;
        if (ReadFile(File, Contents.data() + Filled, Wanted, &Got, nullptr) == 0)
        {
            ErrorText = "cannot read " + Quoted(Path) + ": " + LastErrorText();
            CloseHandle(File);
            Contents.clear();
            return false;
        }
        if (Got == 0)
            break;
        Filled += Got;
    }
    CloseHandle(File);
    Contents.resize(Filled);
    return true;
}

bool IsSameFile(const std::string& First, const std::string& Second)
{
    if (First == Second)
        return true;
    // Names differ in more ways than on POSIX (letter case, short names, either slash), so the
    // files' identities are compared: their volume and their index on it.
    BY_HANDLE_FILE_INFORMATION Identities[2];
    const std::string* Paths[2] = {&First, &Second};
    for (int Index = 0; Index < 2; ++Index)
    {
        const HANDLE File = OpenExisting(*Paths[Index], FILE_READ_ATTRIBUTES);
        if (File == INVALID_HANDLE_VALUE)
            return false;
        const bool Known = GetFileInformationByHandle(File, &Identities[Index]) != 0;
        CloseHandle(File);
        if (!Known)
            return false;
    }
    return Identities[0].dwVolumeSerialNumber == Identities[1].dwVolumeSerialNumber &&
           Identities[0].nFileIndexHigh == Identities[1].nFileIndexHigh &&
           Identities[0].nFileIndexLow == Identities[1].nFileIndexLow;
}

bool OpenPendingFile(const std::string& FinalPath, PendingFile& File, std::string& ErrorText)
{
    DiscardPendingFile(File);
    File.FinalPath = FinalPath;
    File.Committed = false;
    // The name after the last separator, or after a drive's colon ("C:name" is a name in the
    // current folder of drive C); the temporary goes beside it, in the same folder.
    const size_t NameStart = FinalPath.find_last_of("\\/:") + 1;
    const std::string Prefix = FinalPath.substr(0, NameStart), Name = FinalPath.substr(NameStart);
    BY_HANDLE_FILE_INFORMATION Information;
    const Standing Found = Name.empty() ? Standing::Folder : WhatStandsAt(FinalPath, Information);
    if (Found == Standing::Folder)
    {
        ErrorText = "cannot write " + Quoted(FinalPath) + ": it names a folder, not a file";
        return false;
    }
    // A device (NUL, CON) takes no file moved over it.
    if (Found == Standing::Other)
    {
        ErrorText = "cannot write " + Quoted(FinalPath) + ": not a regular file";
        return false;
    }

    // Made and remembered under the lock, so that an interrupt finds every temporary made.
    AcquireSRWLockExclusive(&TemporariesLock);
    HANDLE Temporary = INVALID_HANDLE_VALUE;
    DWORD Error = ERROR_FILE_EXISTS;
    std::string TemporaryPath;
    // Another name while the one tried is taken (by a file, or a folder), as mkstemp does.
    for (unsigned Attempt = 0; Attempt < 100 && (Error == ERROR_FILE_EXISTS || Error == ERROR_ALREADY_EXISTS);
         ++Attempt)
    {
        TemporaryPath = TemporaryName(Prefix, Name, Attempt);
        // Shares deletion alone: an interrupt's handler may remove it while it is open.
        Temporary = CreateFileA(TemporaryPath.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN, nullptr);
        Error = Temporary == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (Temporary != INVALID_HANDLE_VALUE)
        RememberTemporary(TemporaryPath);
    ReleaseSRWLockExclusive(&TemporariesLock);
    if (Temporary == INVALID_HANDLE_VALUE)
    {
        ErrorText = "cannot write " + Quoted(FinalPath) + ": " + SystemText(Error);
        return false;
    }
    File.TemporaryPath = TemporaryPath;
    File.Handle = reinterpret_cast<intptr_t>(Temporary);
    return true;
}

bool WritePendingFile(PendingFile& File, const void* Data, size_t Size, std::string& ErrorText)
{
    const auto* Bytes = static_cast<const unsigned char*>(Data);
    size_t Done = 0;
    while (Done < Size)
    {
        const DWORD Wanted = DWORD(std::min<size_t>(Size - Done, size_t(1) << 30));
        DWORD Wrote = 0;
        if (WriteFile(AsHandle(File), Bytes + Done, Wanted, &Wrote, nullptr) == 0 || Wrote == 0)
        {
            ErrorText = "cannot write " + Quoted(File.FinalPath) + ": " + LastErrorText();
            return false;
        }
        Done += Wrote;
    }
    return true;
}

bool CommitPendingFile(PendingFile& File, std::string& ErrorText)
{
    // A full disk may only show when the data is flushed or the file closed; both come before the
    // move. The file in place keeps no hidden mark: it gets the attributes of any new file.
    FILE_BASIC_INFO Basic{};
    Basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    const HANDLE Temporary = AsHandle(File);
    bool Written = FlushFileBuffers(Temporary) != 0 &&
                   SetFileInformationByHandle(Temporary, FileBasicInfo, &Basic, sizeof Basic) != 0;
    DWORD Error = Written ? ERROR_SUCCESS : GetLastError();
    File.Handle = -1;
    if (CloseHandle(Temporary) == 0 && Written)
    {
        Written = false;
        Error = GetLastError();
    }
    if (Written)
    {
        AcquireSRWLockExclusive(&TemporariesLock);
        Written = MoveFileExA(File.TemporaryPath.c_str(), File.FinalPath.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        Error = GetLastError();
        if (Written)
            ForgetTemporary(File.TemporaryPath);
        ReleaseSRWLockExclusive(&TemporariesLock);
    }
    if (!Written)
    {
        ErrorText = "cannot write " + Quoted(File.FinalPath) + ": " + SystemText(Error);
        DiscardPendingFile(File);
        return false;
    }
    File.TemporaryPath.clear();
    File.Committed = true;
    return true;
}

void DiscardPendingFile(PendingFile& File)
{
    if (File.Handle != -1)
        CloseHandle(AsHandle(File));
    File.Handle = -1;
    if (!File.TemporaryPath.empty())
    {
        AcquireSRWLockExclusive(&TemporariesLock);
        DeleteFileA(File.TemporaryPath.c_str());
        ForgetTemporary(File.TemporaryPath);
        ReleaseSRWLockExclusive(&TemporariesLock);
    }
    File.TemporaryPath.clear();
}
