# Cross-builds a 64-bit Windows executable with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix) and runs its tests under Wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Everything linked in, so the .exe needs no runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest (and test discovery) run each test executable under Wine, by its
# 64-bit loader's own path: Debian ships no /usr/bin/wine64, and its
# /usr/bin/wine starts the 32-bit loader whenever one is installed (wine32 of
# i386 or of armhf), which runs the program one process removed, or not at
# all, so signals and console checks would reach the wrong process.
find_program(WINE_PROGRAM NAMES wine64 HINTS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${WINE_PROGRAM})
