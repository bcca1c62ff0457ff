# Linux i686 (32-bit x86) with Debian's cross compiler; programs and tests
# run under qemu-user. Floating point goes through
# SSE2, never the x87 unit, whose 80-bit registers would evaluate float
# and double arithmetic in extended precision.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# 64-bit file offsets, as on 64-bit systems (files and lock ranges past 2 GiB).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64")
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu /usr)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
# Libraries of the target (Debian's multiarch packages, e.g. zlib1g-dev:i386).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
# The C++ runtime is linked in; the C library and the other libraries are
# the target's own from Debian's multiarch packages (libc6:i386 comes with
# them), which qemu-user finds in their usual places. (With -L and the
# cross compiler's own C library, Debian's qemu-user 7.2 hangs in a
# program's first pthread_create.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
