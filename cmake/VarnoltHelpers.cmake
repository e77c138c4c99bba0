include(GoogleTest OPTIONAL)
# varnolt_add_library(NAME SOURCES ... DEPS ... [PRIVATE_DEPS ...])
# A layer library whose headers are included from the libs/ root ("core/Money.h"), built with the
# conversion warnings.
function(varnolt_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        return() # a layer without code yet
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/libs")
    target_link_libraries(${name} PUBLIC varnolt_common ${ARG_DEPS} PRIVATE varnolt_strict_conversion ${ARG_PRIVATE_DEPS})
endfunction()

# varnolt_add_test(NAME SOURCES ... DEPS ... [SUITES_PER_CASE suite ...])
# One GoogleTest executable, registered with CTest as one process per test suite ("core.DayTest"):
# a sanitizer process per case spent most of the run starting up. A failing case is named in the
# suite's output. The suites named in SUITES_PER_CASE, whose cases each take seconds, run one
# process per case instead ("database.CompanyFileTest.<Case>"), so that CTest spreads them over
# the cores rather than leave one suite running alone at the end. Tests run in a foreign time zone
# and the C locale so that code reading the machine's zone or locale fails here, not at a Swedish
# year end.
function(varnolt_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SUITES_PER_CASE" ${ARGN})
    if(NOT ARG_SOURCES)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE varnolt_common varnolt_testsupport ${ARG_DEPS}
        GTest::gtest GTest::gmock GTest::gtest_main)
    varnolt_add_test_suites(${name} ${ARG_SUITES_PER_CASE})
endfunction()

# varnolt_start_cheaply(TARGET ...)
# For the lower layers' test programs, which CTest starts once per suite or case (about 140 times),
# and the helpers they start. Under the address and undefined sanitizers such a program holds
# millions of pointers to its checks' source locations; as a position-independent program the
# loader fixes each up at every start (over half a second of CPU for the database tests). Linked at
# a fixed address they are fixed up once, by the linker. Only for programs without Qt, whose
# libraries want position-independent callers, and not under the thread sanitizer, which wants a
# position-independent program.
# Their starts also register some 850,000 globals with the address sanitizer, nine in ten of them
# the undefined sanitizer's own check records; that took a third of these suites' time. Their tests
# run without it (report_globals=0), but for the suites that read outside files
# (varnolt_check_fully), which keep every check. The other test programs link the same libraries
# and keep it, so an overflow of one of our globals is still caught there. And as each lives seconds: a freed
# block waits among the last 16 MB freed, not 256, before it is handed out again, which still
# catches a use soon after the free; a report shows 8 frames of where a block was allocated and
# freed, not 30 (the faulting access keeps its whole stack); freed memory is kept rather than given
# back to the system every few seconds. The other test programs keep the defaults: those that show
# PDFs need whole allocation stacks for their leak allowances to match.
function(varnolt_start_cheaply)
    if(VARNOLT_SANITIZE AND NOT VARNOLT_SANITIZE STREQUAL "thread")
        foreach(target IN LISTS ARGN)
            target_link_options(${target} PRIVATE -no-pie)
            set_property(TARGET ${target} PROPERTY VARNOLT_ASAN_OPTIONS
                "${VARNOLT_ASAN_OPTIONS}:report_globals=0:quarantine_size_mb=16:malloc_context_size=8:allocator_release_to_os_interval_ms=-1")
        endforeach()
    endif()
endfunction()

# varnolt_check_fully(TARGET SUITES suite ...)
# The suites of a program started cheaply that read outside files (the bank, SIE, receipt, VAT and
# amount files of tests/corpus, documents, imports): they run with every check of the address
# sanitizer, globals included, and its default quarantine and stacks. A parser's overflow past one
# of its tables is found where the outside bytes are replayed.
function(varnolt_check_fully target)
    cmake_parse_arguments(ARG "" "" "SUITES" ${ARGN})
    set_property(TARGET ${target} APPEND PROPERTY VARNOLT_FULL_CHECK_SUITES ${ARG_SUITES})
endfunction()

# varnolt_add_test_suites(TARGET [suite ...])
# Registers each suite of a built GoogleTest program as a CTest test named after the program
# (varnolt_core_tests gives "core.<Suite>"), and each case of the suites named after TARGET as one
# ("core.<Suite>.<Case>"). The suites and cases are listed after each build of the program.
function(varnolt_add_test_suites name)
    set(per_case "${ARGN}")
    string(REGEX REPLACE "^varnolt_(.*)_tests$" "\\1" prefix "${name}")
    set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
    add_custom_command(TARGET ${name} POST_BUILD
        BYPRODUCTS "${suites_file}"
        COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=$<TARGET_FILE:${name}>" -D "OUTPUT=${suites_file}"
                -P "${PROJECT_SOURCE_DIR}/cmake/ListTestSuites.cmake"
        VERBATIM)
    # QT_QPA_PLATFORM only matters to the Qt tests, which run offscreen. A document read under the
    # sanitizers on a busy machine can take longer than the reading's deadline in use; the tests of
    # that deadline set their own.
    set(environment "TZ=America/Chicago;LANG=C;LC_ALL=C;QT_QPA_PLATFORM=offscreen;VARNOLT_RENDER_DEADLINE_MS=300000")
    set(environment_full "${environment}")
    if(VARNOLT_SANITIZE AND NOT VARNOLT_SANITIZE STREQUAL "thread")
        # Read when the tests are listed, after varnolt_start_cheaply may have set it.
        set_property(TARGET ${name} PROPERTY VARNOLT_ASAN_OPTIONS "${VARNOLT_ASAN_OPTIONS}")
        list(APPEND environment "ASAN_OPTIONS=$<TARGET_PROPERTY:${name},VARNOLT_ASAN_OPTIONS>"
            "UBSAN_OPTIONS=${VARNOLT_UBSAN_OPTIONS}")
        list(APPEND environment_full "ASAN_OPTIONS=${VARNOLT_ASAN_OPTIONS}"
            "UBSAN_OPTIONS=${VARNOLT_UBSAN_OPTIONS}")
    endif()
    file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[${suites_file}]==])
  include([==[${suites_file}]==])
  set(per_case [==[${per_case}]==])
  set(fully [==[$<TARGET_PROPERTY:${name},VARNOLT_FULL_CHECK_SUITES>]==])
  foreach(suite IN LISTS suites)
    list(FIND fully \"\${suite}\" full)
    if(full EQUAL -1)
      set(environment [==[${environment}]==])
    else()
      set(environment [==[${environment_full}]==])
    endif()
    list(FIND per_case \"\${suite}\" each)
    if(each EQUAL -1)
      set(tests \"\${suite}\")
      set(filters \"\${suite}.*\")
    else()
      set(tests \"\")
      set(filters \"\")
      foreach(case IN LISTS cases_\${suite})
        list(APPEND tests \"\${suite}.\${case}\")
        list(APPEND filters \"\${suite}.\${case}\")
      endforeach()
    endif()
    foreach(test filter IN ZIP_LISTS tests filters)
      add_test(\"${prefix}.\${test}\" [==[$<TARGET_FILE:${name}>]==] \"--gtest_filter=\${filter}\")
      set_tests_properties(\"${prefix}.\${test}\" PROPERTIES
        WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
        ENVIRONMENT \"\${environment}\")
    endforeach()
  endforeach()
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
