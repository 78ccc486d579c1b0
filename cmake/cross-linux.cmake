# Cross-building velnm for another Linux architecture with Debian's cross
# compilers, linked statically and run under qemu-user:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/cross-linux.cmake -DVELNM_CROSS_ARCH=s390x ...
# VELNM_CROSS_ARCH is one of s390x, i686, arm64, armhf.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELNM_CROSS_ARCH)
if(NOT VELNM_CROSS_ARCH)
  set(VELNM_CROSS_ARCH "$ENV{VELNM_CROSS_ARCH}")
endif()
# The test projects of some checks (that of interprocedural optimisation)
# get no platform variables: they find the architecture in the environment.
set(ENV{VELNM_CROSS_ARCH} "${VELNM_CROSS_ARCH}")

# architecture: processor, compiler prefix, qemu-user program
set(velnm_cross_s390x s390x s390x-linux-gnu qemu-s390x)
set(velnm_cross_i686 i686 i686-linux-gnu qemu-i386)
set(velnm_cross_arm64 aarch64 aarch64-linux-gnu qemu-aarch64)
set(velnm_cross_armhf armv7l arm-linux-gnueabihf qemu-arm)
if(NOT DEFINED velnm_cross_${VELNM_CROSS_ARCH})
  message(FATAL_ERROR "VELNM_CROSS_ARCH is '${VELNM_CROSS_ARCH}'; give one of s390x, i686, arm64, armhf")
endif()
list(GET velnm_cross_${VELNM_CROSS_ARCH} 0 velnm_processor)
list(GET velnm_cross_${VELNM_CROSS_ARCH} 1 velnm_triple)
list(GET velnm_cross_${VELNM_CROSS_ARCH} 2 velnm_qemu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${velnm_processor})
set(CMAKE_C_COMPILER ${velnm_triple}-gcc)
set(CMAKE_CXX_COMPILER ${velnm_triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${velnm_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A static program needs no library of the target's beside qemu.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(VELNM_QEMU NAMES ${velnm_qemu} ${velnm_qemu}-static)
if(NOT VELNM_QEMU)
  message(FATAL_ERROR "${velnm_qemu} not found: install qemu-user (tools/ensure-packages cross)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELNM_QEMU})
