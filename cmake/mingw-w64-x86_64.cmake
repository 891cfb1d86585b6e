# Cross-compiling for Windows x86-64 with mingw-w64 (the POSIX-threads
# flavour, whose C++ library has std::mutex for the stand-in host libraries).
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TJ_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TJ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TJ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TJ_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${TJ_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TJ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
