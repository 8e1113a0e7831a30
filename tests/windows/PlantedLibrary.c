/* A library that stands, under the name of one that Windows loads by itself, where a planted one
   would: beside a program or in its current directory. Loaded, it leaves a file named after
   itself with ".loaded" added, and refuses to stay. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE Instance, DWORD Reason, LPVOID Reserved)
{
    char Path[MAX_PATH + 8];
    DWORD Length;
    HANDLE Mark;
    (void)Reserved;
    if (Reason != DLL_PROCESS_ATTACH)
        return TRUE;
    Length = GetModuleFileNameA(Instance, Path, MAX_PATH);
    if (Length == 0 || Length >= MAX_PATH)
        return FALSE;
    lstrcpyA(Path + Length, ".loaded");
    Mark = CreateFileA(Path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (Mark != INVALID_HANDLE_VALUE)
        CloseHandle(Mark);
    return FALSE;
}
