# Fails when a header that only declares things pulls in the JSON library, directly or through other
# headers: JSON coding lives in the *Coding.h headers and in the database layer's row mapping
# (internal/RowMapper.h and the table registrations), included only by code that codes. The JSON
# library is costly to compile, so a record header that reached it would make every file that
# names the record compile it too.
# Run as: cmake -DROOT=<libs dir> -P CheckCodingIncludes.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
file(GLOB_RECURSE headers RELATIVE "${ROOT}" "${ROOT}/*.h")

function(may_code header result)
    if(header MATCHES "Coding\\.h$" OR header STREQUAL "database/internal/RowMapper.h"
       OR header MATCHES "^database/internal/tables/")
        set(${result} TRUE PARENT_SCOPE)
    else()
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

# The project headers each header includes (by its path from ROOT, or beside it), and the headers
# that include the JSON library themselves.
set(json "")
foreach(header IN LISTS headers)
    get_filename_component(folder "${header}" DIRECTORY)
    file(STRINGS "${ROOT}/${header}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    set(uses_${header} "")
    foreach(line IN LISTS lines)
        if(line MATCHES "<nlohmann/")
            list(APPEND json "${header}")
        elseif(line MATCHES "\"([^\"]+)\"")
            set(name "${CMAKE_MATCH_1}")
            if(EXISTS "${ROOT}/${name}")
                list(APPEND uses_${header} "${name}")
            elseif(folder AND EXISTS "${ROOT}/${folder}/${name}")
                list(APPEND uses_${header} "${folder}/${name}")
            endif()
        endif()
    endforeach()
endforeach()

# Spread "reaches the JSON library" up the include graph until nothing changes, remembering through
# which header each one reaches it.
set(changed TRUE)
while(changed)
    set(changed FALSE)
    foreach(header IN LISTS headers)
        if(header IN_LIST json)
            continue()
        endif()
        foreach(used IN LISTS uses_${header})
            if(used IN_LIST json)
                list(APPEND json "${header}")
                set(via_${header} "${used}")
                set(changed TRUE)
                break()
            endif()
        endforeach()
    endforeach()
endwhile()

set(failures "")
foreach(header IN LISTS json)
    may_code("${header}" allowed)
    if(NOT allowed)
        set(chain "${header}")
        set(step "${header}")
        while(DEFINED via_${step})
            set(step "${via_${step}}")
            string(APPEND chain " -> ${step}")
        endwhile()
        list(APPEND failures "${chain} -> nlohmann/json")
    endif()
endforeach()
if(failures)
    list(SORT failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "Headers that pull in the JSON library without coding anything:\n  ${text}")
endif()
message(STATUS "coding: only coding headers of ${ROOT} pull in the JSON library")
