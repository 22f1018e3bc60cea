# The libFuzzer build (KVT_FUZZ, clang only; scripts/fuzz drives it): every
# library, module and driver is instrumented for coverage and built with
# AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz targets link
# libFuzzer's main. The sanitizer runtime is the shared one
# (cmake/Sanitizers.cmake; run the targets with
# ASAN_OPTIONS=verify_asan_link_order=0).
# Without KVT_FUZZ the same targets are built as replay programs that run
# their corpora under CTest (see fuzz/CMakeLists.txt).
option(KVT_FUZZ "Build the libFuzzer targets of fuzz/ (clang)" OFF)

if(KVT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KVT_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(KVT_SANITIZE)
    message(FATAL_ERROR "KVT_FUZZ already builds with the sanitizers: leave KVT_SANITIZE off")
  endif()
  kvt_use_sanitizers(-fsanitize=fuzzer-no-link)
endif()
