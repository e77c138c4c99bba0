# Writes the GoogleTest suites of a built test program as a CMake list, and each suite's cases as
# cases_<suite>, for the CTest file that runs one process per suite (or per case).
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
set(suite "")
foreach(line IN LISTS lines)
    # A suite line is unindented and ends in a dot, with a comment after it for typed suites; its
    # cases follow, indented, with a comment after a value-parameterised one.
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.$")
        set(suite "${CMAKE_MATCH_1}")
        list(APPEND suites "${suite}")
    elseif(suite AND line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)$")
        list(APPEND "cases_${suite}" "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(REMOVE_DUPLICATES suites)
set(content "set(suites [==[${suites}]==])\n")
foreach(suite IN LISTS suites)
    string(APPEND content "set([==[cases_${suite}]==] [==[${cases_${suite}}]==])\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${content}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
