# Writes the GoogleTest suites of a built test program as a CMake list, for the CTest file that runs
# one process per suite.
# Run as: cmake -DPROGRAM=<test program> -DOUTPUT=<file> -P ListTestSuites.cmake
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
    # A suite line is unindented and ends in a dot, with a comment after it for typed suites.
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.$")
        list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(REMOVE_DUPLICATES suites)
file(WRITE "${OUTPUT}.new" "set(suites [==[${suites}]==])\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
