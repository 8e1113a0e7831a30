// Our own POSIX provision of the Win32 calls that the launcher makes. Each call does what the
// launcher relies on and reports failures through the thread's last error, as errno values.
#include "PosixWin32.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ArgumentRule.h"

extern char** environ;

namespace
{
enum class HandleKind
{
    File,
    Process,
    Thread
};

// What a HANDLE points to on POSIX. Path: for a file opened to read, the name it was opened by.
struct PosixHandle
{
    HandleKind Kind;
    int Descriptor;
    pid_t ProcessId;
    bool Ended;
    std::string Path;
};

// The files opened to read and not yet closed. On Windows such a handle, sharing reading alone,
// keeps its file at its name; here nothing keeps a name, so a load by that name goes through
// the open file instead, and loads the very file that was opened whatever stands at the name by
// then.
std::vector<const PosixHandle*> OpenReadFiles;

thread_local DWORD LastError = 0;
// The loader's message of the thread's last failed load or lookup, for FormatMessageA.
thread_local char LoaderMessage[512];

PosixHandle* HandleRecord(HANDLE Handle)
{
    if (Handle == nullptr || Handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return static_cast<PosixHandle*>(Handle);
}

// Keeps the loader's text without the file name in front of it: the launcher's message names
// the file already.
void SaveLoaderMessage(const char* FileName)
{
    const char* Text = dlerror();
    if (Text == nullptr)
        Text = "unknown loader error";
    const size_t NameLength = FileName != nullptr ? std::strlen(FileName) : 0;
    if (NameLength != 0 && std::strncmp(Text, FileName, NameLength) == 0 && std::strncmp(Text + NameLength, ": ", 2) == 0)
        Text += NameLength + 2;
    std::strncpy(LoaderMessage, Text, sizeof LoaderMessage - 1);
    LoaderMessage[sizeof LoaderMessage - 1] = '\0';
    SetLastError(LoaderErrorCode);
}

// Splits the setup program's command line by the rule the launcher reads its own by, as a
// program started on Windows would be handed the line whole. The launcher has held each of its
// arguments to MaxArgumentLength already; the line's other parts (the program's path and the
// install switch) are held to no length here.
std::vector<std::string> SplitCommandLine(const char* CommandLine)
{
    std::vector<std::string> Arguments;
    size_t Position = 0;
    for (std::string Argument = ReadArgument(CommandLine, Position, SIZE_MAX); !Argument.empty();
         Argument = ReadArgument(CommandLine, Position, SIZE_MAX))
        Arguments.push_back(Argument);
    return Arguments;
}

bool NeedsQuotes(const std::string& Argument)
{
    if (Argument.empty())
        return true;
    for (unsigned char Character : Argument)
        if (IsArgumentSeparator(Character))
            return true;
    return false;
}

std::string ReadCommandLine()
{
    std::string Line;
    const int Descriptor = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (Descriptor < 0)
        return Line;
    std::string Raw;
    char Chunk[4096];
    ssize_t Count;
    while ((Count = read(Descriptor, Chunk, sizeof Chunk)) > 0)
        Raw.append(Chunk, size_t(Count));
    close(Descriptor);
    size_t Start = 0;
    while (Start < Raw.size())
    {
        size_t End = Raw.find('\0', Start);
        if (End == std::string::npos)
            End = Raw.size();
        const std::string Argument = Raw.substr(Start, End - Start);
        if (!Line.empty())
            Line += ' ';
        if (NeedsQuotes(Argument))
            Line += '"' + Argument + '"';
        else
            Line += Argument;
        Start = End + 1;
    }
    return Line;
}

// The file record behind a handle given to read or write, its count of bytes set to 0 first;
// null, with the last error set, for anything else.
const PosixHandle* TransferRecord(HANDLE File, LPDWORD Count)
{
    if (Count != nullptr)
        *Count = 0;
    const PosixHandle* Record = HandleRecord(File);
    if (Record == nullptr || Record->Kind != HandleKind::File)
    {
        SetLastError(EBADF);
        return nullptr;
    }
    return Record;
}

// The answer of a read or a write that moved Moved bytes, or failed with errno when negative.
BOOL TransferResult(ssize_t Moved, LPDWORD Count)
{
    if (Moved < 0)
    {
        SetLastError(DWORD(errno));
        return FALSE;
    }
    if (Count != nullptr)
        *Count = DWORD(Moved);
    return TRUE;
}

}  // namespace

DWORD GetLastError()
{
    return LastError;
}

void SetLastError(DWORD ErrorCode)
{
    LastError = ErrorCode;
}

DWORD FormatMessageA(DWORD Flags, LPCVOID, DWORD MessageId, DWORD, LPSTR Buffer, DWORD Size, va_list*)
{
    if ((Flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || Buffer == nullptr || Size == 0)
    {
        SetLastError(EINVAL);
        return 0;
    }
    const char* Text;
    char SystemText[256];
    if (MessageId == LoaderErrorCode)
        Text = LoaderMessage;
    else
    {
        Text = strerror_r(int(MessageId), SystemText, sizeof SystemText);
        // glibc answers every number; one it does not know is no system text.
        if (MessageId > 0x7FFFFFFF || std::strncmp(Text, "Unknown error", 13) == 0)
            Text = "";
    }
    size_t Length = std::strlen(Text);
    if (Length == 0)
    {
        SetLastError(ENOENT);
        return 0;
    }
    // A long loader text is cut to the room given rather than lost.
    if (Length >= Size)
        Length = Size - 1;
    std::memcpy(Buffer, Text, Length);
    Buffer[Length] = '\0';
    return DWORD(Length);
}

DWORD GetTempPathA(DWORD BufferLength, LPSTR Buffer)
{
    const char* Directory = std::getenv("TMPDIR");
    if (Directory == nullptr || *Directory == '\0')
        Directory = "/tmp";
    // A full path, as Windows gives one: a relative one would name other files as soon as the
    // setup program, which is handed these paths, changes its directory.
    std::string Path;
    if (Directory[0] != '/')
    {
        char WorkingDirectory[4096];
        if (getcwd(WorkingDirectory, sizeof WorkingDirectory) == nullptr)
        {
            SetLastError(DWORD(errno));
            return 0;
        }
        Path = WorkingDirectory;
        if (Path.back() != '/')
            Path += '/';
    }
    Path += Directory;
    if (Path.back() != '/')
        Path += '/';
    // As on Windows: when it does not fit, the answer is the room it needs, zero included.
    if (Path.size() + 1 > BufferLength || Buffer == nullptr)
        return DWORD(Path.size() + 1);
    std::memcpy(Buffer, Path.c_str(), Path.size() + 1);
    return DWORD(Path.size());
}

HANDLE CreateFileA(LPCSTR FileName, DWORD DesiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD CreationDisposition,
                   DWORD, HANDLE)
{
    // Two forms: a new file to write, and an existing one to read. Share modes have no POSIX
    // counterpart and the attributes are only hints. Never through a symbolic link (O_EXCL
    // alone refuses one too), never blocked by a FIFO, never inherited by a child.
    int Flags;
    if (DesiredAccess == GENERIC_WRITE && CreationDisposition == CREATE_NEW)
        Flags = O_WRONLY | O_CREAT | O_EXCL;
    else if (DesiredAccess == GENERIC_READ && CreationDisposition == OPEN_EXISTING)
        Flags = O_RDONLY | O_NONBLOCK;
    else
        Flags = -1;
    if (FileName == nullptr || Flags == -1)
    {
        SetLastError(EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    const int Descriptor = open(FileName, Flags | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (Descriptor < 0)
    {
        SetLastError(DWORD(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat Status;
    int Error = 0;
    if (fstat(Descriptor, &Status) != 0)
        Error = errno;
    else if (!S_ISREG(Status.st_mode))
        Error = S_ISDIR(Status.st_mode) ? EISDIR : ENXIO;
    // A new file is its owner's alone, whatever the process's file mode mask would leave of it.
    else if ((Flags & O_CREAT) != 0 && fchmod(Descriptor, 0700) != 0)
        Error = errno;
    if (Error != 0)
    {
        close(Descriptor);
        SetLastError(DWORD(Error));
        return INVALID_HANDLE_VALUE;
    }
    auto* Record = new PosixHandle{HandleKind::File, Descriptor, 0, false, std::string()};
    if ((Flags & O_CREAT) == 0)
    {
        Record->Path = FileName;
        OpenReadFiles.push_back(Record);
    }
    return Record;
}

BOOL WriteFile(HANDLE File, LPCVOID Buffer, DWORD NumberOfBytesToWrite, LPDWORD NumberOfBytesWritten, OVERLAPPED*)
{
    const PosixHandle* Record = TransferRecord(File, NumberOfBytesWritten);
    if (Record == nullptr)
        return FALSE;
    return TransferResult(write(Record->Descriptor, Buffer, NumberOfBytesToWrite), NumberOfBytesWritten);
}

BOOL ReadFile(HANDLE File, LPVOID Buffer, DWORD NumberOfBytesToRead, LPDWORD NumberOfBytesRead, OVERLAPPED*)
{
    const PosixHandle* Record = TransferRecord(File, NumberOfBytesRead);
    if (Record == nullptr)
        return FALSE;
    ssize_t Count;
    do
        Count = read(Record->Descriptor, Buffer, NumberOfBytesToRead);
    while (Count < 0 && errno == EINTR);
    return TransferResult(Count, NumberOfBytesRead);
}

BOOL CloseHandle(HANDLE Object)
{
    PosixHandle* Record = HandleRecord(Object);
    if (Record == nullptr)
    {
        SetLastError(EBADF);
        return FALSE;
    }
    const bool Closed = Record->Kind != HandleKind::File || close(Record->Descriptor) == 0;
    const int Error = errno;
    const auto Open = std::find(OpenReadFiles.begin(), OpenReadFiles.end(), Record);
    if (Open != OpenReadFiles.end())
        OpenReadFiles.erase(Open);
    delete Record;
    if (!Closed)
        SetLastError(DWORD(Error));
    return Closed ? TRUE : FALSE;
}

DWORD GetFileAttributesA(LPCSTR FileName)
{
    struct stat Status;
    if (FileName == nullptr || lstat(FileName, &Status) != 0)
    {
        SetLastError(FileName == nullptr ? EINVAL : DWORD(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(Status.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISLNK(Status.st_mode))
        return FILE_ATTRIBUTE_REPARSE_POINT;
    // The read-only mark is the owner's missing write permission.
    if (S_ISREG(Status.st_mode) && (Status.st_mode & S_IWUSR) == 0)
        return FILE_ATTRIBUTE_READONLY;
    return FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesA(LPCSTR FileName, DWORD FileAttributes)
{
    // Only the read-only mark has a counterpart here; a symbolic link is refused, never followed.
    struct stat Status;
    if (FileName == nullptr || lstat(FileName, &Status) != 0)
    {
        SetLastError(FileName == nullptr ? EINVAL : DWORD(errno));
        return FALSE;
    }
    mode_t Mode = Status.st_mode & 07777;
    if ((FileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        Mode &= mode_t(~S_IWUSR);
    else
        Mode |= S_IWUSR;
    if (fchmodat(AT_FDCWD, FileName, Mode, AT_SYMLINK_NOFOLLOW) != 0)
    {
        SetLastError(DWORD(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR FileName)
{
    if (FileName == nullptr || unlink(FileName) != 0)
    {
        SetLastError(FileName == nullptr ? EINVAL : DWORD(errno));
        return FALSE;
    }
    return TRUE;
}

void Sleep(DWORD Milliseconds)
{
    timespec Remaining{time_t(Milliseconds / 1000), long(Milliseconds % 1000) * 1000000L};
    while (nanosleep(&Remaining, &Remaining) != 0 && errno == EINTR)
    {
    }
}

int MessageBoxA(HWND, LPCSTR Text, LPCSTR Caption, UINT Type)
{
    // No window on POSIX: the message goes to standard error in one write. Nothing here
    // allocates, since the box for exhausted memory comes this way too.
    const char* IconWord = "";
    switch (Type & 0xF0)
    {
    case 0x10: IconWord = "error: "; break;
    case 0x20: IconWord = "question: "; break;
    case 0x30: IconWord = "warning: "; break;
    case 0x40: IconWord = "information: "; break;
    default: break;
    }
    const char* CaptionText = Caption != nullptr ? Caption : "Error";
    const char* BodyText = Text != nullptr ? Text : "";
    iovec Parts[] = {
        {const_cast<char*>(CaptionText), std::strlen(CaptionText)},
        {const_cast<char*>(": "), 2},
        {const_cast<char*>(IconWord), std::strlen(IconWord)},
        {const_cast<char*>(BodyText), std::strlen(BodyText)},
        {const_cast<char*>("\n"), 1},
    };
    (void)!writev(STDERR_FILENO, Parts, sizeof Parts / sizeof Parts[0]);
    return IDOK;
}

HMODULE LoadLibraryA(LPCSTR FileName)
{
    if (FileName == nullptr)
    {
        SetLastError(EINVAL);
        return nullptr;
    }
    std::string OpenedName = FileName;
    for (const PosixHandle* Record : OpenReadFiles)
        if (Record->Path == FileName)
            OpenedName = "/proc/self/fd/" + std::to_string(Record->Descriptor);
    void* Module = dlopen(OpenedName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Module == nullptr)
        SaveLoaderMessage(OpenedName.c_str());
    return Module;
}

FARPROC GetProcAddress(HMODULE Module, LPCSTR ProcName)
{
    dlerror();
    void* Address = dlsym(Module, ProcName);
    if (Address == nullptr)
    {
        SaveLoaderMessage(nullptr);
        return nullptr;
    }
    FARPROC Procedure;
    static_assert(sizeof Procedure == sizeof Address, "function and data addresses differ in size");
    std::memcpy(&Procedure, &Address, sizeof Procedure);
    return Procedure;
}

BOOL FreeLibrary(HMODULE Module)
{
    if (dlclose(Module) != 0)
    {
        SaveLoaderMessage(nullptr);
        return FALSE;
    }
    return TRUE;
}

LPSTR GetCommandLineA()
{
    // Formed once and kept for the life of the process, as Windows keeps its own.
    static std::string CommandLine = ReadCommandLine();
    return CommandLine.data();
}

DWORD GetModuleFileNameA(HMODULE Module, LPSTR FileName, DWORD Size)
{
    if (Module != nullptr || FileName == nullptr || Size == 0)
    {
        SetLastError(EINVAL);
        return 0;
    }
    char Path[4096];
    const ssize_t Length = readlink("/proc/self/exe", Path, sizeof Path);
    if (Length < 0 || size_t(Length) >= sizeof Path)
    {
        SetLastError(Length < 0 ? DWORD(errno) : ENAMETOOLONG);
        return 0;
    }
    // As on Windows: a name that does not fit is cut, and the answer is the whole room.
    if (DWORD(Length) >= Size)
    {
        std::memcpy(FileName, Path, Size - 1);
        FileName[Size - 1] = '\0';
        SetLastError(ENAMETOOLONG);
        return Size;
    }
    std::memcpy(FileName, Path, size_t(Length));
    FileName[Length] = '\0';
    return DWORD(Length);
}

BOOL CreateProcessA(LPCSTR ApplicationName, LPSTR CommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL InheritHandles, DWORD CreationFlags, LPVOID Environment, LPCSTR CurrentDirectory,
                    LPSTARTUPINFOA, LPPROCESS_INFORMATION ProcessInformation)
{
    // Only the form the launcher uses: the program is the first item of the command line, the
    // environment and the current directory are inherited, no handle is.
    if (ApplicationName != nullptr || CommandLine == nullptr || InheritHandles || CreationFlags != 0 ||
        Environment != nullptr || CurrentDirectory != nullptr || ProcessInformation == nullptr)
    {
        SetLastError(EINVAL);
        return FALSE;
    }
    std::vector<std::string> Arguments = SplitCommandLine(CommandLine);
    if (Arguments.empty())
    {
        SetLastError(ENOENT);
        return FALSE;
    }
    std::vector<char*> ArgumentList;
    for (std::string& Argument : Arguments)
        ArgumentList.push_back(Argument.data());
    ArgumentList.push_back(nullptr);

    // Nothing but standard input, output and error reaches the child.
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addclosefrom_np(&Actions, 3);
    pid_t ProcessId;
    const int Error = posix_spawn(&ProcessId, ArgumentList[0], &Actions, nullptr, ArgumentList.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Error != 0)
    {
        SetLastError(DWORD(Error));
        return FALSE;
    }
    ProcessInformation->hProcess = new PosixHandle{HandleKind::Process, -1, ProcessId, false, std::string()};
    ProcessInformation->hThread = new PosixHandle{HandleKind::Thread, -1, ProcessId, false, std::string()};
    ProcessInformation->dwProcessId = DWORD(ProcessId);
    ProcessInformation->dwThreadId = DWORD(ProcessId);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE Handle, DWORD Milliseconds)
{
    PosixHandle* Record = HandleRecord(Handle);
    if (Record == nullptr || Record->Kind != HandleKind::Process || Milliseconds != INFINITE)
    {
        SetLastError(EINVAL);
        return WAIT_FAILED;
    }
    while (!Record->Ended)
    {
        int Status;
        // With SIGCHLD ignored (as the launcher may be started) the system reaps the child
        // itself: waitpid then blocks until it has ended and finds no child to report.
        if (waitpid(Record->ProcessId, &Status, 0) == Record->ProcessId || errno == ECHILD)
            Record->Ended = true;
        else if (errno != EINTR)
        {
            SetLastError(DWORD(errno));
            return WAIT_FAILED;
        }
    }
    return WAIT_OBJECT_0;
}

void ExitProcess(UINT ExitCode)
{
    _exit(int(ExitCode));
}
