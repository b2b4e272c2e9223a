# Helpers that give every library and program of the project the same shape.

if(WIN32)
  set(KESTROM_OS_DIR win32)
else()
  set(KESTROM_OS_DIR linux)
endif()

set(KESTROM_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${KESTROM_GENERATED_DIR}")

# Fault descriptions name source files relative to the project, not the build machine.
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")

# Warnings are errors in our own code only.
set(KESTROM_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror)
if(WIN32)
  # Asio's coroutine frames come from ::operator new through its recycling allocator on
  # mingw (no aligned_alloc there) and go back through the frame's own operator delete;
  # g++ 12 takes that pair for a mismatch once both are inlined.
  list(APPEND KESTROM_WARNINGS -Wno-mismatched-new-delete)
endif()

if(WIN32)
  # One self-contained executable: no mingw runtime DLLs beside it (also what Wine needs).
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()

# kestrom_library(NAME [DEPS ...] [GENERATED ...])
# Compiles the *.cpp files of the calling folder and of its <os>/ subfolder
# (win32/ or linux/) into the static library kestrom::NAME.
function(kestrom_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;GENERATED" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB os_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${KESTROM_OS_DIR}/*.cpp")
  if(NOT srcs AND NOT os_srcs AND NOT ARG_GENERATED)
    set(empty "${CMAKE_CURRENT_BINARY_DIR}/kestrom_${name}_empty.cpp")
    file(WRITE "${empty}" "")
    set(srcs "${empty}")
  endif()
  add_library(kestrom_${name} STATIC ${srcs} ${os_srcs} ${ARG_GENERATED})
  target_include_directories(kestrom_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${KESTROM_GENERATED_DIR}")
  target_link_libraries(kestrom_${name} PUBLIC ${ARG_DEPS})
  target_compile_options(kestrom_${name} PRIVATE ${KESTROM_WARNINGS})
  add_library(kestrom::${name} ALIAS kestrom_${name})
endfunction()

# kestrom_library_part(NAME)
# From a part folder's CMakeLists.txt (a concept folder inside a library's folder): adds the
# *.cpp files of the calling folder and of its <os>/ subfolder to the library kestrom::NAME.
# The library's folder adds its parts with kestrom_add_subfolders() after kestrom_library.
function(kestrom_library_part name)
  get_target_property(target kestrom::${name} ALIASED_TARGET)
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB os_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${KESTROM_OS_DIR}/*.cpp")
  target_sources(${target} PRIVATE ${srcs} ${os_srcs})
endfunction()

# kestrom_executable(NAME SOURCES ... [DEPS ...])
function(kestrom_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE ${KESTROM_WARNINGS})
endfunction()

# kestrom_test(NAME [DEPS ...] [LABELS ...])
# One test program from the *_test.cpp files of the calling folder. Linux: every test case
# is its own CTest test. Windows: the program runs whole under Wine (one process per
# program keeps the Wine start-up cost down).
function(kestrom_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  add_executable(${name} ${srcs} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kestrom_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${KESTROM_WARNINGS})
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS "wine;${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}." PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# kestrom_add_subfolders([EXCEPT name ...])
# Adds every sub-folder of the calling folder that has a CMakeLists.txt.
function(kestrom_add_subfolders)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(dir IN LISTS entries)
    get_filename_component(leaf "${dir}" NAME)
    if(IS_DIRECTORY "${dir}" AND EXISTS "${dir}/CMakeLists.txt" AND NOT leaf IN_LIST ARG_EXCEPT)
      add_subdirectory("${leaf}")
    endif()
  endforeach()
endfunction()
