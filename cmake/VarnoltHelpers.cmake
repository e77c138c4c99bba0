include(GoogleTest OPTIONAL)
# varnolt_add_library(NAME SOURCES ... DEPS ... [PRIVATE_DEPS ...])
# A layer library whose headers are included from the libs/ root ("core/Money.h").
function(varnolt_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        return() # a layer without code yet
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/libs")
    target_link_libraries(${name} PUBLIC varnolt_common ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# varnolt_add_test(NAME SOURCES ... DEPS ...)
# One GoogleTest executable, its cases registered with CTest. Tests run in a foreign time zone and
# the C locale so that code reading the machine's zone or locale fails here, not at a Swedish year end.
function(varnolt_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE varnolt_common varnolt_testsupport ${ARG_DEPS}
        GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "TZ=America/Chicago;LANG=C;LC_ALL=C")
endfunction()
