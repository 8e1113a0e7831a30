// The process entry of the Windows launcher: a GUI program without a window of its own that
// first keeps the search for libraries to the system directory, and the pieces of the C++ runtime
// and of mingw's start-up that it replaces to stay small.
#include <cstdlib>
#include <exception>
#include <string>

#include "Install.h"
#include "Platform.h"

// libstdc++'s default terminate handler demangles the escaping exception's type and prints it to
// stderr, which a GUI program does not have: the demangler and the formatted printing that come
// with it would be the largest part of the image. Nothing escapes RunInstall, and both handlers
// end in abort.
namespace __gnu_cxx
{
void __verbose_terminate_handler()
{
    std::abort();
}
}  // namespace __gnu_cxx

// The library's throw helpers build std::logic_error and its kin, whose message strings bring in
// a second whole string implementation. The launcher catches only with catch (...) and never looks
// at what it caught, so an empty record does the same work. Every helper of the library's set is
// here: were one missing, the linker would fetch the library's set and refuse the duplicates.
namespace
{
struct LibraryFault
{
};
}  // namespace

namespace std
{
void __throw_bad_exception() { throw LibraryFault(); }
void __throw_bad_alloc() { throw LibraryFault(); }
void __throw_bad_array_new_length() { throw LibraryFault(); }
void __throw_bad_cast() { throw LibraryFault(); }
void __throw_bad_typeid() { throw LibraryFault(); }
void __throw_logic_error(const char*) { throw LibraryFault(); }
void __throw_domain_error(const char*) { throw LibraryFault(); }
void __throw_invalid_argument(const char*) { throw LibraryFault(); }
void __throw_length_error(const char*) { throw LibraryFault(); }
void __throw_out_of_range(const char*) { throw LibraryFault(); }
void __throw_out_of_range_fmt(const char*, ...) { throw LibraryFault(); }
void __throw_runtime_error(const char*) { throw LibraryFault(); }
void __throw_range_error(const char*) { throw LibraryFault(); }
void __throw_overflow_error(const char*) { throw LibraryFault(); }
void __throw_underflow_error(const char*) { throw LibraryFault(); }
}  // namespace std

// mingw's start-up applies the image's pseudo relocations, the fix-ups that data auto-imported
// from a DLL needs, with a section walker and error printing of its own. The launcher is linked
// with --disable-auto-import (cmake/WindowsBuild.cmake), so the linker refuses any such import and
// the image has none: there is nothing to apply.
extern "C" void _pei386_runtime_relocator()
{
}

// The start-up also registers mingw's math error reporter with the C runtime, which would print
// to a standard error that a GUI program does not have. The launcher does no floating-point
// mathematics; 0 leaves any such error to the C runtime's default handling.
extern "C" int _matherr(struct _exception*)
{
    return 0;
}

// A library asked for by name alone is looked for first in the program's own folder and, on
// older settings, in the current directory: places where others may have put a file of that name
// (a downloads folder, the folder the launcher was started from), and the launcher often runs
// elevated. Its own zlib it loads by full path; every other load, Windows' own delayed ones among
// them, is kept to the system directory. Both calls are looked up at run time, so that a system
// without them still starts the launcher: before Windows 8, SetDefaultDllDirectories comes only
// with an update, and without it leaving out the current directory is what can be done.
template <typename Procedure>
static Procedure KernelProcedure(HMODULE Kernel, const char* Name)
{
    return reinterpret_cast<Procedure>(reinterpret_cast<void (*)()>(GetProcAddress(Kernel, Name)));
}

static void RestrictLibrarySearch()
{
    const HMODULE Kernel = GetModuleHandleA("kernel32.dll");
    if (Kernel == nullptr)
        return;
    using SetDefaultDllDirectoriesProcedure = BOOL(WINAPI*)(DWORD);
    using SetDllDirectoryProcedure = BOOL(WINAPI*)(LPCSTR);
    if (const auto SetDefaultDirectories =
            KernelProcedure<SetDefaultDllDirectoriesProcedure>(Kernel, "SetDefaultDllDirectories"))
        SetDefaultDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (const auto SetDirectory = KernelProcedure<SetDllDirectoryProcedure>(Kernel, "SetDllDirectoryA"))
        SetDirectory("");
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    RestrictLibrarySearch();
    return RunInstall();
}
