set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# The i686 tests, like the x86_64 ones, use the POSIX-threads flavour of the compiler (GoogleTest
# needs std::mutex). The image they drive is the product, built by the i686 preset with the
# product's own flavour; the probe copy of the program built here differs from it only there.
set(CMAKE_C_COMPILER   ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
