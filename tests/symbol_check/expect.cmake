# cmake -DNM=… -DSYMBOLS=… -DCHECK=… -DEXPECT=pass|fail [-DNAMED=text] -P expect.cmake
# Runs the symbol check and fails unless it ends as expected, its message holding NAMED.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${CMAKE_COMMAND}" "-DNM=${NM}" "-DSYMBOLS=${SYMBOLS}" -P "${CHECK}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(EXPECT STREQUAL "pass" AND NOT rc EQUAL 0)
  message(FATAL_ERROR "the check refused ${SYMBOLS}:\n${out}${err}")
endif()
if(EXPECT STREQUAL "fail" AND rc EQUAL 0)
  message(FATAL_ERROR "the check passed ${SYMBOLS}:\n${out}${err}")
endif()
if(DEFINED NAMED)
  # CMake wraps a message's lines: compare with the white space run together.
  string(REGEX REPLACE "[ \t\n]+" " " said "${out}${err}")
  string(FIND "${said}" "${NAMED}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check's message does not name \"${NAMED}\":\n${out}${err}")
  endif()
endif()
