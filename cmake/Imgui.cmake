# Dear ImGui, compiled from the Debian source tree that scripts/deps fetches (32-bit
# characters, so every code point the texts use has its own glyph). Both targets use the
# OpenGL 3 painter; GLFW drives the window on Linux, the Win32 backend on Windows.
if(NOT DEFINED KESTROM_DEPS_DIR)
  if(DEFINED ENV{KESTROM_DEPS_DIR})
    set(KESTROM_DEPS_DIR "$ENV{KESTROM_DEPS_DIR}")
  else()
    set(KESTROM_DEPS_DIR "$ENV{HOME}/.cache/kestrom-deps")
  endif()
endif()
set(KESTROM_IMGUI_DIR "${KESTROM_DEPS_DIR}/imgui" CACHE PATH "Dear ImGui source tree")
if(NOT EXISTS "${KESTROM_IMGUI_DIR}/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui source not found in ${KESTROM_IMGUI_DIR}: run scripts/deps")
endif()

set(imgui_core
    "${KESTROM_IMGUI_DIR}/imgui.cpp" "${KESTROM_IMGUI_DIR}/imgui_draw.cpp"
    "${KESTROM_IMGUI_DIR}/imgui_tables.cpp" "${KESTROM_IMGUI_DIR}/imgui_widgets.cpp"
    "${KESTROM_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp")

# kestrom_imgui_variant(NAME [TEST_HOOKS]): the core with the painter and platform backend.
# The TEST_HOOKS variant calls the test-engine hooks, which the GUI test harness defines.
function(kestrom_imgui_variant name)
  cmake_parse_arguments(ARG "TEST_HOOKS" "" "" ${ARGN})
  add_library(${name} STATIC ${imgui_core} "${KESTROM_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp")
  target_include_directories(${name} SYSTEM BEFORE PUBLIC "${KESTROM_IMGUI_DIR}" "${KESTROM_IMGUI_DIR}/backends"
                             "${KESTROM_IMGUI_DIR}/misc/cpp")
  target_compile_definitions(${name} PUBLIC IMGUI_USE_WCHAR32 IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
  if(ARG_TEST_HOOKS)
    target_compile_definitions(${name} PUBLIC IMGUI_ENABLE_TEST_ENGINE)
  endif()
  if(WIN32)
    target_sources(${name} PRIVATE "${KESTROM_IMGUI_DIR}/backends/imgui_impl_win32.cpp")
    target_link_libraries(${name} PUBLIC opengl32 gdi32 dwmapi imm32)
  else()
    find_package(glfw3 REQUIRED)
    find_package(OpenGL REQUIRED)
    target_sources(${name} PRIVATE "${KESTROM_IMGUI_DIR}/backends/imgui_impl_glfw.cpp")
    target_link_libraries(${name} PUBLIC glfw OpenGL::GL ${CMAKE_DL_LIBS})
  endif()
endfunction()

kestrom_imgui_variant(kestrom_imgui)
add_library(kestrom::imgui ALIAS kestrom_imgui)
kestrom_imgui_variant(kestrom_imgui_test_hooks TEST_HOOKS)
add_library(kestrom::imgui_test_hooks ALIAS kestrom_imgui_test_hooks)
