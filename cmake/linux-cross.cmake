# Cross-builds for another processor with Debian's cross compilers, and runs
# the tests under qemu-user (Debian's qemu-user), nothing registered with the
# kernel. The target is one of:
#
#   aarch64-linux-gnu     arm64, with g++-aarch64-linux-gnu
#   arm-linux-gnueabihf   armhf, with g++-arm-linux-gnueabihf
#   s390x-linux-gnu       s390x, big-endian, with g++-s390x-linux-gnu
#   i686-linux-gnu        i386, with g++-i686-linux-gnu; its tests run natively
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake \
#     -DQUENBRASTILE_TARGET=aarch64-linux-gnu
#
# The target's terminfo library comes from Debian's multiarch package
# (libncurses-dev:arm64, ...), or from wherever TERMINFO_LIBRARY names.
set(QUENBRASTILE_TARGET "" CACHE STRING "The triplet of the processor to build for")
# try_compile projects see the cache only through this list.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUENBRASTILE_TARGET)

set(processors aarch64-linux-gnu aarch64 arm-linux-gnueabihf armv7l s390x-linux-gnu s390x
  i686-linux-gnu i686)
set(debian_architectures aarch64-linux-gnu arm64 arm-linux-gnueabihf armhf
  s390x-linux-gnu s390x i686-linux-gnu i386)
# Each emulated target's qemu-user and the loader its C library has.
set(emulators aarch64-linux-gnu qemu-aarch64 ld-linux-aarch64.so.1
  arm-linux-gnueabihf qemu-arm ld-linux-armhf.so.3 s390x-linux-gnu qemu-s390x ld64.so.1)
list(FIND processors "${QUENBRASTILE_TARGET}" at)
if(at LESS 0)
  message(FATAL_ERROR "QUENBRASTILE_TARGET must be aarch64-linux-gnu, arm-linux-gnueabihf, "
    "s390x-linux-gnu or i686-linux-gnu, not '${QUENBRASTILE_TARGET}'")
endif()
math(EXPR at "${at} + 1")
list(GET processors ${at} CMAKE_SYSTEM_PROCESSOR)
list(GET debian_architectures ${at} QUENBRASTILE_DEBIAN_ARCHITECTURE)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUENBRASTILE_TARGET})
set(CMAKE_C_COMPILER ${QUENBRASTILE_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${QUENBRASTILE_TARGET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QUENBRASTILE_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

list(FIND emulators "${QUENBRASTILE_TARGET}" at)
if(at GREATER_EQUAL 0)
  math(EXPR at "${at} + 1")
  list(GET emulators ${at} emulator)
  math(EXPR at "${at} + 1")
  list(GET emulators ${at} loader)
  find_program(QEMU_PROGRAM ${emulator} REQUIRED)
  # The target's C library and loader stand under /usr/<triplet>/lib. The
  # loader is started by that path rather than through qemu's -L, which
  # reads every absolute path inside /usr/<triplet> first where it finds it
  # there: "/" itself would open that folder, and the tests that walk a
  # path from the root would walk the wrong tree.
  set(sysroot_lib /usr/${QUENBRASTILE_TARGET}/lib)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM} ${sysroot_lib}/${loader} --library-path
    ${sysroot_lib})
endif()
