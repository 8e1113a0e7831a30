/*
 * Stands in for the Windows calls that the launcher's modules make, driven by the global Fake
 * script. Each call a test needs to check adds one line to FakeEvents, so a test resets Fake,
 * clears FakeEvents, runs a module and compares the exact list of calls. Handles are the addresses
 * of file-local ints, so CloseHandle and WaitForSingleObject can tell which handle they were
 * given. The last error is a file-static that SetLastError, a failed start and a wait with
 * WaitSetsError write, and GetLastError reads. The file calls at the end fail without recording
 * anything.
 */
#include "FakePlatform.h"

#include <cstring>

FakeScript Fake;
std::vector<std::string> FakeEvents;

static DWORD LastError;
static int ProcessToken, ThreadToken;
int ProgramFileToken;

DWORD GetLastError()
{
    return LastError;
}

void SetLastError(DWORD ErrorCode)
{
    // Recorded as an event, so a test sees where the code clears the last error, for example just
    // before the wait.
    FakeEvents.push_back("SetLastError " + std::to_string(ErrorCode));
    LastError = ErrorCode;
}

DWORD FormatMessageA(DWORD, LPCVOID, DWORD MessageId, DWORD, LPSTR Buffer, DWORD Size, va_list*)
{
    // The ".\r\n" ending is what the real messages end with; the tests expect only "text of N" in
    // the shown text, so the caller must strip it.
    const std::string Text = "text of " + std::to_string(MessageId) + ".\r\n";
    // Like the real call, this fails when the text and its terminating zero do not fit in Size
    // bytes, so a caller's buffer that is too small is seen as a failure.
    if (Text.size() >= Size)
        return 0;
    std::memcpy(Buffer, Text.c_str(), Text.size() + 1);
    return DWORD(Text.size());
}

int MessageBoxA(HWND, LPCSTR Text, LPCSTR Caption, UINT Type)
{
    // Caption, then the box type as a number, then the text, all in one event; the box is always
    // confirmed with IDOK.
    FakeEvents.push_back(std::string("MessageBox ") + Caption + " " + std::to_string(Type) + " " + Text);
    return IDOK;
}

DWORD GetFileAttributesA(LPCSTR)
{
    FakeEvents.push_back("GetFileAttributes");
    // Post-decrement: with QueriesBeforeGone 2 the first two queries find the file and the third
    // does not, and with 0 the very first query misses.
    if (Fake.QueriesBeforeGone-- <= 0)
        return INVALID_FILE_ATTRIBUTES;
    return FILE_ATTRIBUTE_NORMAL;
}

BOOL DeleteFileA(LPCSTR)
{
    FakeEvents.push_back("DeleteFile");
    return Fake.DeleteSucceeds ? TRUE : FALSE;
}

void Sleep(DWORD Milliseconds)
{
    FakeEvents.push_back("Sleep " + std::to_string(Milliseconds));
}

LPSTR GetCommandLineA()
{
    return Fake.CommandLineBlock != nullptr ? Fake.CommandLineBlock : Fake.CommandLine.data();
}

DWORD GetModuleFileNameA(HMODULE, LPSTR FileName, DWORD Size)
{
    const size_t Length = Fake.ModulePath.size();
    // A path of Size characters or more comes back cut to Size - 1 bytes plus a zero, with Size
    // returned, as the real call reports a buffer that was too small.
    if (Length >= Size)
    {
        std::memcpy(FileName, Fake.ModulePath.data(), Size - 1);
        FileName[Size - 1] = '\0';
        return Size;
    }
    std::memcpy(FileName, Fake.ModulePath.c_str(), Length + 1);
    return DWORD(Length);
}

BOOL CreateProcessA(LPCSTR ApplicationName, LPSTR CommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL InheritHandles, DWORD CreationFlags, LPVOID Environment, LPCSTR CurrentDirectory,
                    LPSTARTUPINFOA StartupInfo, LPPROCESS_INFORMATION Process)
{
    // Plain holds only for the arguments the launcher is expected to pass; any other argument puts
    // "(unexpected arguments)" into the event, so the comparison of event lists fails.
    const bool Plain = ApplicationName == nullptr && !InheritHandles && CreationFlags == 0 && Environment == nullptr &&
                       CurrentDirectory == nullptr && StartupInfo->cb == sizeof(STARTUPINFOA);
    FakeEvents.push_back(std::string("CreateProcess ") + (Plain ? "" : "(unexpected arguments) ") + CommandLine);
    if (!Fake.StartSucceeds)
    {
        // A failed start leaves StartError as the last error, which the caller turns into the
        // system text of that code.
        LastError = Fake.StartError;
        return FALSE;
    }
    // The tokens' addresses serve as handles, so the later wait and close can name the process and
    // thread apart.
    Process->hProcess = &ProcessToken;
    Process->hThread = &ThreadToken;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE Handle, DWORD Milliseconds)
{
    FakeEvents.push_back(std::string("Wait ") + (Handle == &ProcessToken ? "process " : "other ") +
                         (Milliseconds == INFINITE ? "infinite" : "timed"));
    // A failed wait need not set the last error: without WaitSetsError the code under test finds
    // whatever it last set itself.
    if (Fake.WaitSetsError)
        LastError = Fake.WaitError;
    return Fake.WaitResult;
}

BOOL CloseHandle(HANDLE Object)
{
    FakeEvents.push_back(Object == &ProcessToken       ? "CloseHandle process"
                         : Object == &ThreadToken      ? "CloseHandle thread"
                         : Object == &ProgramFileToken ? "CloseHandle program file"
                                                       : "CloseHandle other");
    return TRUE;
}

// Not reached by the modules under test here.
DWORD GetTempPathA(DWORD, LPSTR)
{
    return 0;
}

HANDLE CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    return INVALID_HANDLE_VALUE;
}

BOOL WriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, OVERLAPPED*)
{
    return FALSE;
}

BOOL ReadFile(HANDLE, LPVOID, DWORD, LPDWORD, OVERLAPPED*)
{
    return FALSE;
}

BOOL SetFileAttributesA(LPCSTR, DWORD)
{
    return FALSE;
}
