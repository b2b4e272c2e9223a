# The release build users get (preset "windows-release"): optimised, no build machine paths
# in the image (our sources and the dependencies that scripts/deps builds or fetches are
# named relative to their roots), and the debug symbols in a file of their own beside the
# program (kestrom_overlay.exe.debug, linked by name), so the shipped executable is stripped.
option(KESTROM_RELEASE "Build the release artefact (stripped, build paths mapped away)" OFF)
if(KESTROM_RELEASE AND KESTROM_TEST_SEAMS)
  message(FATAL_ERROR "KESTROM_RELEASE needs KESTROM_TEST_SEAMS OFF: the release program carries no test setters")
endif()
if(KESTROM_RELEASE)
  add_compile_options(-g "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${KESTROM_DEPS_DIR}/=deps/")
endif()

# kestrom_split_debug_symbols(TARGET): after each link, moves the target's debug symbols to
# <file>.debug and strips the file, which keeps a link to the symbols by name; then fails
# the build when the symbols name a test setter (cmake/CheckNoTestSeams.cmake).
function(kestrom_split_debug_symbols target)
  if(NOT KESTROM_RELEASE)
    return()
  endif()
  if(NOT CMAKE_OBJCOPY OR NOT CMAKE_NM)
    message(FATAL_ERROR "KESTROM_RELEASE needs objcopy and nm to split and check the debug symbols")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:${target}>" "$<TARGET_FILE:${target}>.debug"
    COMMAND "${CMAKE_OBJCOPY}" --strip-all "--add-gnu-debuglink=$<TARGET_FILE:${target}>.debug"
            "$<TARGET_FILE:${target}>"
    COMMAND "${CMAKE_COMMAND}" "-DNM=${CMAKE_NM}" "-DSYMBOLS=$<TARGET_FILE:${target}>.debug"
            -P "${PROJECT_SOURCE_DIR}/cmake/CheckNoTestSeams.cmake"
    COMMENT "Moving the debug symbols of ${target} to their own file and checking them for test setters"
    VERBATIM)
endfunction()
