# clang with libc++, the standard library Apple's toolchain uses: the whole agent and its tests
# built on Linux against the same library a Mac compiles them with.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
