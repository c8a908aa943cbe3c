# The Apple branch of the build, configured on Linux to check what it generates (compiler flags,
# the bundle's Info.plist, the signing step). Nothing configured with it is built.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_C_COMPILER /usr/bin/clang)
set(CMAKE_CXX_COMPILER /usr/bin/clang++)
set(CMAKE_OBJCXX_COMPILER /usr/bin/clang++)
# There is no Apple linker or SDK here: the compiler checks stop at compiling.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Nor Apple's binary tools, which only building and installing would use.
set(CMAKE_INSTALL_NAME_TOOL true)
