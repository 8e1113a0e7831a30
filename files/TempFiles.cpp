#include "TempFiles.h"

#include <cstring>

#include "ErrorReport.h"
#include "Platform.h"

std::string TempDir;
std::string ZLibPath;
std::string SetupExePath;
std::string SetupPakPath;

bool PrepareTempPaths()
{
    // The system is told of 260 characters; the last one stays zero whatever it writes.
    char Buffer[MAX_PATH + 1] = {};
    const DWORD Result = GetTempPathA(MAX_PATH, Buffer);
    // A larger answer is the room the path would need: the buffer then holds no path, and a
    // cut one would put the files somewhere nobody asked for.
    if (Result == 0 || Result >= MAX_PATH || Buffer[0] == '\0')
        return false;
    TempDir = Buffer;
    if (TempDir.back() != PathSeparator)
        TempDir += PathSeparator;
    ZLibPath = TempDir + "zlib.dll";
    SetupExePath = TempDir + "Talvorin_Setup.exe";
    SetupPakPath = TempDir + "Talvorin_Setup.pak";
    return true;
}

// Removes what stands at FileName: a file planted there by somebody else, or left by an earlier
// run, is never written into, since it keeps its owner and its access list, and whoever could
// write it before could write it while the launcher loads or runs it. Answers 0 when nothing
// is left there, else the error that kept it.
static DWORD RemoveLeftover(const std::string& FileName)
{
    const DWORD Attributes = GetFileAttributesA(FileName.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES)
        return 0;  // nothing there, or nothing to be seen: the exclusive create decides
    if (DeleteFileA(FileName.c_str()))
        return 0;
    DWORD ErrorCode = GetLastError();
    // A plain file whose read-only mark alone keeps it (one an earlier run's setup program may
    // have set) is made writable and removed. Never a link or a directory: the mark would be
    // changed on what it leads to.
    const DWORD Kind = Attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    if (Kind == FILE_ATTRIBUTE_READONLY)
    {
        if (SetFileAttributesA(FileName.c_str(), FILE_ATTRIBUTE_NORMAL) && DeleteFileA(FileName.c_str()))
            return 0;
        ErrorCode = GetLastError();
    }
    return ErrorCode;
}

bool WriteBufferToFile(const void* Buffer, int32_t Size, const std::string& FileName, std::string& ErrorText)
{
    const DWORD RemoveError = RemoveLeftover(FileName);
    // A new file or none: CREATE_NEW fails on anything that stands at the name by now, a link
    // included, rather than open it.
    const HANDLE File = CreateFileA(FileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (File == INVALID_HANDLE_VALUE)
    {
        // When a leftover could not be removed, that is why the name is taken.
        const DWORD ErrorCode = RemoveError != 0 ? RemoveError : GetLastError();
        ErrorText = "Failed to create file: " + FileName + LineBreak + SystemErrorText(ErrorCode);
        return false;
    }
    DWORD Written = 0;
    const BOOL Wrote = WriteFile(File, Buffer, DWORD(Size), &Written, nullptr);
    // A short write leaves the last error as it stands; nothing sets it for that case.
    if (!Wrote || int32_t(Written) < Size)
    {
        const DWORD ErrorCode = GetLastError();
        ErrorText = "Failed to write to file: " + FileName + LineBreak + SystemErrorText(ErrorCode);
        CloseHandle(File);
        return false;
    }
    CloseHandle(File);
    return true;
}

HANDLE HoldWrittenFile(const void* Buffer, int32_t Size, const std::string& FileName, std::string& ErrorText)
{
    // Sharing reading alone: the system's own opens for loading and starting ask for no more,
    // and no handle that can write, rename or remove the file can be had while this one is open.
    // Whoever changed the file between the write and this open is caught by the comparison;
    // whoever still holds it open for writing makes this open fail. A link put in its place is
    // opened as itself, never followed, and differs from what was written.
    const HANDLE File = CreateFileA(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (File == INVALID_HANDLE_VALUE)
    {
        const DWORD ErrorCode = GetLastError();
        ErrorText = "Failed to verify file: " + FileName + LineBreak + SystemErrorText(ErrorCode);
        return INVALID_HANDLE_VALUE;
    }
    const auto* Expected = static_cast<const unsigned char*>(Buffer);
    const size_t ExpectedSize = Size > 0 ? size_t(Size) : 0;
    size_t Compared = 0;
    bool Same = true;
    unsigned char Chunk[16384];
    for (;;)
    {
        DWORD Read = 0;
        if (!ReadFile(File, Chunk, sizeof Chunk, &Read, nullptr))
        {
            const DWORD ErrorCode = GetLastError();
            ErrorText = "Failed to verify file: " + FileName + LineBreak + SystemErrorText(ErrorCode);
            CloseHandle(File);
            return INVALID_HANDLE_VALUE;
        }
        if (Read == 0)
            break;
        if (Read > ExpectedSize - Compared || std::memcmp(Chunk, Expected + Compared, Read) != 0)
        {
            Same = false;
            break;
        }
        Compared += Read;
    }
    if (Same && Compared == ExpectedSize)
        return File;
    ErrorText = "Failed to verify file: " + FileName + LineBreak + "File content differs from what was written";
    CloseHandle(File);
    return INVALID_HANDLE_VALUE;
}

void DeleteFileWithRetry(const std::string& FileName)
{
    for (int Attempt = 0; Attempt < DeleteAttempts; ++Attempt)
    {
        // Whatever makes the query fail, there is nothing left to remove.
        if (GetFileAttributesA(FileName.c_str()) == INVALID_FILE_ATTRIBUTES)
            return;
        if (DeleteFileA(FileName.c_str()))
            return;
        Sleep(DeleteRetryPause);
    }
}
