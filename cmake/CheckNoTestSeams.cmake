# cmake -DNM=<nm> -DSYMBOLS=<file> -P CheckNoTestSeams.cmake
# Fails, naming them, when the symbol table of SYMBOLS holds a test setter (a name with
# "_for_test"): the release program must not carry the means to swap its keys or hosts.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${NM}" --demangle "${SYMBOLS}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${SYMBOLS}: ${errors}")
endif()
# A stripped file lists nothing, which would pass for clean.
string(FIND "${listing}" " main" has_main)
if(has_main EQUAL -1)
  message(FATAL_ERROR "${SYMBOLS} has no symbol table to check")
endif()
string(REGEX MATCHALL "[^\n]*_for_test[^\n]*" found "${listing}")
if(found)
  list(JOIN found "\n  " found)
  message(FATAL_ERROR "test setters in the release program (${SYMBOLS}):\n  ${found}")
endif()
