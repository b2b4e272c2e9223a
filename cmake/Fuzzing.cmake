# The fuzz build (preset "fuzz", clang): every library is compiled with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage, so the fuzz targets of fuzz/ see
# faults in the code they reach. Warnings stay on but are not errors (clang's set differs).
option(KESTROM_FUZZ "Build the fuzz targets of fuzz/ (clang only; see fuzz/CMakeLists.txt)" OFF)
if(KESTROM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KESTROM_FUZZ needs clang (libFuzzer): use the fuzz preset")
  endif()
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Asio 1.22 looks for clang's coroutines in <experimental/coroutine>; C++20's are there.
  add_compile_definitions(ASIO_HAS_CO_AWAIT ASIO_HAS_STD_COROUTINE)
  list(REMOVE_ITEM KESTROM_WARNINGS -Werror)
endif()
