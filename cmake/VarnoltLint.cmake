# lint: clang-tidy with the root .clang-tidy over every layer under libs/, Qt code included, through
# the compile commands of this build tree; any finding fails the target.
# The layers are the folders libs/ added to this tree (ui and features only with VARNOLT_BUILD_UI).
get_property(varnolt_lint_folders DIRECTORY "${PROJECT_SOURCE_DIR}/libs" PROPERTY SUBDIRECTORIES)
set(VARNOLT_LINT_LAYERS "")
foreach(folder IN LISTS varnolt_lint_folders)
    get_filename_component(layer "${folder}" NAME)
    list(APPEND VARNOLT_LINT_LAYERS "${layer}")
endforeach()
cmake_host_system_information(RESULT varnolt_cores QUERY NUMBER_OF_LOGICAL_CORES)
set(VARNOLT_LINT_JOBS "${varnolt_cores}" CACHE STRING "clang-tidy processes the lint target runs at once")

find_program(VARNOLT_CLANG_TIDY NAMES clang-tidy clang-tidy-14)
find_program(VARNOLT_RUN_CLANG_TIDY NAMES run-clang-tidy run-clang-tidy-14)
if(NOT VARNOLT_CLANG_TIDY OR NOT VARNOLT_RUN_CLANG_TIDY)
    add_custom_target(lint
        COMMAND ${CMAKE_COMMAND} -E echo "lint: clang-tidy is not installed (scripts/deps.sh installs it)"
        COMMAND ${CMAKE_COMMAND} -E false)
    return()
endif()

string(REPLACE ";" "|" varnolt_lint_layers "${VARNOLT_LINT_LAYERS}")
add_custom_target(lint
    COMMAND "${VARNOLT_RUN_CLANG_TIDY}" -quiet
            -clang-tidy-binary "${VARNOLT_CLANG_TIDY}"
            -p "${CMAKE_BINARY_DIR}"
            -j "${VARNOLT_LINT_JOBS}"
            # The compile commands are g++'s; clang need not know each of its warnings.
            -extra-arg=-Wno-unknown-warning-option
            -header-filter "${PROJECT_SOURCE_DIR}/libs/(${varnolt_lint_layers})/.*\\.h$"
            "${PROJECT_SOURCE_DIR}/libs/(${varnolt_lint_layers})/.*\\.cpp$"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "clang-tidy over libs/{${VARNOLT_LINT_LAYERS}}"
    USES_TERMINAL
    VERBATIM)
# Generated sources and headers (Qt's moc, the embedded migrations) must exist first: lint depends on
# every target defined in a checked layer's folders (features/ has one per area).
function(varnolt_lint_depend_on_folder dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        add_dependencies(lint ${target})
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        varnolt_lint_depend_on_folder("${subdir}")
    endforeach()
endfunction()
foreach(folder IN LISTS varnolt_lint_folders)
    varnolt_lint_depend_on_folder("${folder}")
endforeach()
