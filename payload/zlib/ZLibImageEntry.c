/* The entry point of the carried zlib library, in place of the C runtime's DLL start-up: zlib
   keeps no state of its own outside the stream records, and the C runtime functions it calls
   (malloc, free, memcpy) come from the system's msvcrt.dll, which starts itself. */
#include <windows.h>

BOOL WINAPI ZLibImageEntry(HINSTANCE Instance, DWORD Reason, LPVOID Reserved)
{
    (void)Instance;
    (void)Reason;
    (void)Reserved;
    return TRUE;
}
