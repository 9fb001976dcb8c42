# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686).
# The win32-threads compilers: a window of one thread needs no winpthreads, and with the GCC
# runtime linked in (-static) every program and DLL we build imports Windows' own DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Every executable and DLL: the runtime linked in, the PE's subsystem version 5.01, the
# highest that Windows XP starts (the linker's default is newer), and no time stamp, so that
# the same source links to the same bytes (the linker's default is the time of the link).
set(tarnwick_windows_link_flags
    "-static -Wl,--major-subsystem-version,5,--minor-subsystem-version,1 -Wl,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${tarnwick_windows_link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${tarnwick_windows_link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${tarnwick_windows_link_flags}")

# Headers and libraries come from the MinGW tree; programs to run during the build come from
# the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
