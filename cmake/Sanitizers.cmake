# AddressSanitizer and UndefinedBehaviorSanitizer for every library, module,
# driver and program. KVT_SANITIZE turns them on (scripts/test builds it with
# clang, whose sanitizers see more than g++'s); the fuzz build
# (cmake/Fuzz.cmake) turns them on with its coverage options. No build
# defines a sanitizer's macro itself, so what the sanitizers check is the
# code that runs everywhere.
option(KVT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# kvt_use_sanitizers([compile option...]): the sanitizers with the given
# extra compile options for everything configured after the call.
macro(kvt_use_sanitizers)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer ${ARGN})
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang links its sanitizer runtime into programs only. The shared
    # runtime serves the modules and shared libraries as well, so they keep
    # their -Wl,--no-undefined; programs find it through their run path.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-runtime-dir OUTPUT_VARIABLE KVT_SANITIZER_RUNTIME_DIR
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    add_link_options(-shared-libasan "LINKER:-rpath,${KVT_SANITIZER_RUNTIME_DIR}")
  endif()
endmacro()

if(KVT_SANITIZE)
  kvt_use_sanitizers()
endif()
