# The Windows x86-64 build (mingw-w64, cmake/mingw-w64-x86_64.cmake):
# tiffjfif.dll with exactly the exports of src/filter/exports.def, importing
# only the three host DLLs and Windows system DLLs, plus the test programs
# that run under wine. hostkit, the tool, the GoogleTest suites and the
# benchmarks need Linux libraries and are not part of this build.

# The top level gives the filter ELF link options; a PE DLL takes these.
set_target_properties(tiffjfif_filter PROPERTIES PREFIX "" LINK_OPTIONS "" LINK_LIBRARIES "")
target_sources(tiffjfif_filter PRIVATE ${PROJECT_SOURCE_DIR}/src/filter/exports.def)
target_link_libraries(tiffjfif_filter PRIVATE qzrut qzrfut vozere)
# Only the C runtime and kernel32 beside the host DLLs: libgcc's helpers are
# linked in, no C++ runtime at all. ASLR (64-bit) and DEP on.
target_link_options(tiffjfif_filter PRIVATE
  -static-libgcc -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat
  -Wl,--no-insert-timestamp)
set_target_properties(tiffjfif_filter PROPERTIES CXX_IMPLICIT_LINK_LIBRARIES "")
# Unwind data for every function, so that a longjmp out of SOFail can unwind
# through the filter's frames.
target_compile_options(tj_filter_common PRIVATE -fasynchronous-unwind-tables)
target_compile_options(tj_filter_objs PRIVATE -fasynchronous-unwind-tables)

# Test programs run under wine through this wrapper, with a private wine
# prefix in the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${PROJECT_SOURCE_DIR}/tests/windows/wine-run.sh ${PROJECT_BINARY_DIR}/wineprefix)
if(TJ_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
