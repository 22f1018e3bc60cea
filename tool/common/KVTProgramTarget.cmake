# kvt_add_program(<target> [DATABASE] SOURCES <source>...)
# Declares one of the system's programs: built into <build>/bin, installed
# into bin/, linked with the skeleton (and, with DATABASE, the database
# settings and layer). Programs that link database client libraries carry the
# built-in library search path of the install as their RUNPATH.
include_guard(GLOBAL)

set(KVT_PROGRAM_LIBRARY_PATH
    "/usr/lib64:${KVT_INSTALL_ROOT}/ext/instantclient_11_2:${KVT_INSTALL_ROOT}/ext/CUBRID/lib:${KVT_INSTALL_ROOT}/ext/unixODBC/lib:${KVT_INSTALL_ROOT}/ext/openssl/lib"
    CACHE INTERNAL "RUNPATH of the programs that link database client libraries")

function(kvt_add_program target)
  cmake_parse_arguments(PROGRAM "DATABASE" "" "SOURCES" ${ARGN})
  add_executable(${target} ${PROGRAM_SOURCES})
  if(PROGRAM_DATABASE)
    target_link_libraries(${target} PRIVATE kvt_program_database)
    string(REPLACE ":" ";" search_path "${KVT_PROGRAM_LIBRARY_PATH}")
    # RUNPATH (not RPATH), so LD_LIBRARY_PATH still comes first. The installed
    # program carries exactly this path; in the build tree CMake adds the
    # build's own library directory and a trailing separator of its own.
    set_target_properties(${target} PROPERTIES BUILD_RPATH "${search_path}" INSTALL_RPATH "${search_path}")
    target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
  else()
    target_link_libraries(${target} PRIVATE kvt_program_common)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION bin)
endfunction()
