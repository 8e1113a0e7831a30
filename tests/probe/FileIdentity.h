// Which file object stands at a path, whatever its names: the device and the file number, or on
// Windows the volume and the file index. "none" when nothing can be seen there. A link is itself.
#pragma once
#include <string>

#if defined(_WIN32)
#include <windows.h>

inline std::string FileIdentity(const std::string& Path)
{
    const HANDLE File = CreateFileA(Path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (File == INVALID_HANDLE_VALUE)
        return "none";
    BY_HANDLE_FILE_INFORMATION Information;
    const bool Known = GetFileInformationByHandle(File, &Information);
    CloseHandle(File);
    if (!Known)
        return "none";
    const unsigned long long Index =
        (static_cast<unsigned long long>(Information.nFileIndexHigh) << 32) | Information.nFileIndexLow;
    return std::to_string(Information.dwVolumeSerialNumber) + ":" + std::to_string(Index);
}
#else
#include <sys/stat.h>

inline std::string FileIdentity(const std::string& Path)
{
    struct stat Status;
    if (lstat(Path.c_str(), &Status) != 0)
        return "none";
    return std::to_string(Status.st_dev) + ":" + std::to_string(Status.st_ino);
}
#endif
