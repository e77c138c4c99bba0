# lint: clang-tidy with the root .clang-tidy over every source under libs/, Qt code included,
# through the compile commands of this build tree (a unity build's batches split back into their
# sources); any finding fails the target. scripts/check.sh does the work, the same way scripts/test.sh
# checks only what changed since the last lint-clean commit.
get_property(varnolt_lint_folders DIRECTORY "${PROJECT_SOURCE_DIR}/libs" PROPERTY SUBDIRECTORIES)
cmake_host_system_information(RESULT varnolt_cores QUERY NUMBER_OF_LOGICAL_CORES)
set(VARNOLT_LINT_JOBS "${varnolt_cores}" CACHE STRING "clang-tidy processes the lint target runs at once")

add_custom_target(lint
    COMMAND ${CMAKE_COMMAND} -E env "LINT_JOBS=${VARNOLT_LINT_JOBS}"
            bash "${PROJECT_SOURCE_DIR}/scripts/check.sh" lint --all "${CMAKE_BINARY_DIR}"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "clang-tidy over libs/"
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
