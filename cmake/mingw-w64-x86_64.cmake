# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix thread
# model, so std::thread and std::mutex work). Every test program runs under
# Wine, which ctest and GoogleTest's discovery use as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LP_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${LP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LP_MINGW_TRIPLE}-windres)

# LP_WIN_DEPS: the folder holding the Windows builds of Qt (qt5-static/),
# libjpeg-turbo (jpeg/) and GoogleTest (gtest/) that scripts/windows/build.sh
# prepares.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LP_WIN_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${LP_MINGW_TRIPLE})
if(LP_WIN_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${LP_WIN_DEPS}/qt5-static ${LP_WIN_DEPS}/gtest ${LP_WIN_DEPS}/jpeg)
  list(APPEND CMAKE_PREFIX_PATH ${LP_WIN_DEPS}/qt5-static ${LP_WIN_DEPS}/gtest ${LP_WIN_DEPS}/jpeg)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that needs only the system's DLLs: the compiler's runtime, winpthread
# and zlib go in statically.
set(ZLIB_LIBRARY /usr/${LP_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "static zlib for mingw")
set(ZLIB_INCLUDE_DIR /usr/${LP_MINGW_TRIPLE}/include CACHE PATH "zlib headers for mingw")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Symbols are of no use on the user's machine and are most of the file.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# Discovering the tests at build time would start Wine once per test program
# inside the build; ctest lists them when it runs, with Wine already up.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
