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

# One build of the toolkit for the product and the tests alike: the test-engine hooks are
# always compiled in, so every file that includes imgui_internal.h sees the same layout (one
# definition of every toolkit type). The hooks cost one flag test per item while no harness
# listens; src/gui/toolkit/hooks/ forwards them to whatever sink the context carries (none in the product).
add_library(kestrom_imgui STATIC ${imgui_core} "${KESTROM_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp"
            "${PROJECT_SOURCE_DIR}/src/gui/toolkit/hooks/item_hooks.cpp")
target_include_directories(kestrom_imgui SYSTEM BEFORE PUBLIC "${KESTROM_IMGUI_DIR}" "${KESTROM_IMGUI_DIR}/backends"
                           "${KESTROM_IMGUI_DIR}/misc/cpp")
target_include_directories(kestrom_imgui PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_compile_definitions(kestrom_imgui PUBLIC IMGUI_USE_WCHAR32 IMGUI_DISABLE_OBSOLETE_FUNCTIONS IMGUI_ENABLE_TEST_ENGINE)
# The toolkit's own sources mix enum types in flag arithmetic, which C++20 deprecates.
target_compile_options(kestrom_imgui PRIVATE -Wno-deprecated-enum-enum-conversion)
set_source_files_properties("${PROJECT_SOURCE_DIR}/src/gui/toolkit/hooks/item_hooks.cpp" PROPERTIES COMPILE_OPTIONS "${KESTROM_WARNINGS}")
if(WIN32)
  target_sources(kestrom_imgui PRIVATE "${KESTROM_IMGUI_DIR}/backends/imgui_impl_win32.cpp")
  target_link_libraries(kestrom_imgui PUBLIC opengl32 gdi32 dwmapi imm32)
else()
  find_package(glfw3 REQUIRED)
  find_package(OpenGL REQUIRED)
  target_sources(kestrom_imgui PRIVATE "${KESTROM_IMGUI_DIR}/backends/imgui_impl_glfw.cpp")
  target_link_libraries(kestrom_imgui PUBLIC glfw OpenGL::GL ${CMAKE_DL_LIBS})
endif()
add_library(kestrom::imgui ALIAS kestrom_imgui)
# Earlier name of the hooked variant; it is the same library now.
add_library(kestrom::imgui_test_hooks ALIAS kestrom_imgui)
