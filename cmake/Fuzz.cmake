# The libFuzzer build (KVT_FUZZ, clang only; scripts/fuzz drives it): every
# library, module and driver is instrumented for coverage and built with
# AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz targets link
# libFuzzer's main. The sanitizer runtime is the shared one, so the modules
# the stand-in server loads keep their -Wl,--no-undefined (run the targets
# with ASAN_OPTIONS=verify_asan_link_order=0).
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
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-runtime-dir OUTPUT_VARIABLE KVT_FUZZ_RUNTIME_DIR
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  # clang announces AddressSanitizer through __has_feature only: code that
  # asks for GCC's __SANITIZE_ADDRESS__ gets it as well.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -shared-libasan -D__SANITIZE_ADDRESS__=1)
  add_link_options(-fsanitize=address,undefined -shared-libasan "LINKER:-rpath,${KVT_FUZZ_RUNTIME_DIR}")
endif()

# kvt_fuzz_follow_gcc_target_pragmas(<directory>): clang does not apply
# "#pragma GCC target(...)", so the sources of <directory> (already added)
# that pick their instructions that way get the same -m options on their
# command line in the fuzz build. Such sources are compiled for those
# instructions only; their callers check the CPU first.
function(kvt_fuzz_follow_gcc_target_pragmas directory)
  file(GLOB_RECURSE sources ${directory}/*.cpp ${directory}/*.c)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} pragmas REGEX "^#pragma GCC target\\(\"[^\"]*\"\\)")
    foreach(pragma IN LISTS pragmas)
      string(REGEX REPLACE "^#pragma GCC target\\(\"([^\"]*)\"\\).*" "\\1" features "${pragma}")
      string(REPLACE "," ";" features "${features}")
      list(TRANSFORM features PREPEND "-m")
      set_property(SOURCE ${source} DIRECTORY ${directory} APPEND PROPERTY COMPILE_OPTIONS ${features})
    endforeach()
  endforeach()
endfunction()
