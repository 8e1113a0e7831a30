# A 32-bit native build on an x86-64 Debian machine (g++-multilib and the :i386 development
# packages): the launcher's 32-bit sizes and pointers, tested on this machine. It is not a cross
# build: its tests run here, 32-bit programs going through the kernel or QEMU's user mode.
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_ASM_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
# Libraries and their CMake packages from Debian's i386 folders.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
