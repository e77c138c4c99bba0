# Fails when a file of a lower layer includes a header of a higher one, when a file outside the
# database layer includes one of its private headers ("database/internal/..."), and when a screen
# names a colour of its own or builds a message box itself instead of using the screen kit (ui/),
# and when a file that reads paths callers name opens a file other than through readCallerFile.
# Run as: cmake -DROOT=<libs dir> -P CheckLayers.cmake
# core is the base; platform may use core; database builds on both; then mcp, relay and ui, features, apps.
set(rank_core 0)
set(rank_platform 1)
set(rank_database 2)
set(rank_mcp 3)
set(rank_relay 4)
set(rank_ui 4)
set(rank_features 5)
set(rank_apps 6)

get_filename_component(ROOT "${ROOT}" ABSOLUTE)
file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.cpp")
set(failures "")
foreach(file IN LISTS files)
    string(REGEX MATCH "^[^/]+" layer "${file}")
    if(NOT DEFINED rank_${layer})
        continue()
    endif()
    file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
        if(NOT layer STREQUAL "database" AND line MATCHES "\"database/internal/")
            list(APPEND failures "${file}: ${line} (private to the database layer)")
            continue()
        endif()
        string(REGEX REPLACE "^[^\"]*\"([^/\"]+)/.*$" "\\1" target "${line}")
        if(NOT DEFINED rank_${target} OR target STREQUAL layer)
            continue()
        endif()
        if(rank_${target} GREATER_EQUAL rank_${layer})
            list(APPEND failures "${file}: ${line}")
        endif()
    endforeach()
endforeach()
if(failures)
    list(JOIN failures "\n  " text)
    message(SEND_ERROR "Includes that point up the layers or into a layer's inside:\n  ${text}")
endif()

# The screen kit. A screen shows a state in a tone of ui/TextStyle.h (done, waiting, alert, accent,
# secondary), so every screen says "paid" or "late" in the same colour, and its alerts and
# questions come from the kit's message boxes. Colour literals stand only in the kit's tones and in
# drawings whose colours are their own design.
cmake_policy(SET CMP0057 NEW) # if(IN_LIST)
set(colour_files
    ui/TextStyle.cpp # the tones themselves
    # Printed pages: black text and grey rules on white paper, whatever the screen's palette.
    ui/PDFPages.cpp
    ui/ReportPages.cpp
    ui/ReportPages.h
    features/Invoices/InvoicePDF.cpp
    features/Invoices/PageLayout.cpp
    features/Invoices/PageLayout.h
    features/Invoices/ReminderSheet.cpp # the reminder's printed page
    ui/FileThumbnail.cpp # a document's page shown small, on its white paper
    # Pictures: the code's black modules on white, as a phone's camera needs them.
    features/Connections/QRCode.cpp
    # The charts' series colours, which tell series apart rather than show a state.
    features/Overview/OverviewCharts.cpp)
# A QColor made of numbers, a name or a text, or braced bytes returned for one; Qt's named colours;
# a colour in a style sheet.
set(hex "[0-9a-fA-F]")
set(byte " *0x${hex}${hex} *")
set(colour_literal
    "QColor *[({] *(0x|[0-9]|Qt::|\")|QColor::from(Rgb|Hsv|Hsl|Cmyk)|[^a-zA-Z_]qRgba?\\("
    "|return *{${byte},${byte},${byte}[,}]"
    "|Qt::(white|black|red|green|blue|cyan|magenta|yellow|gray|darkRed|darkGreen|darkBlue"
    "|darkCyan|darkMagenta|darkYellow|darkGray|lightGray)([^a-zA-Z0-9_]|$)"
    "|\"[^\"]*(#${hex}${hex}${hex}(${hex}${hex}${hex})?([^a-zA-Z0-9_]|$)|(rgba?|hsla?)\\()")
string(JOIN "" colour_literal ${colour_literal})
set(kit_failures "")
string(ASCII 31 semicolon)
foreach(file IN LISTS files)
    if(NOT file MATCHES "^(ui|features)/")
        continue()
    endif()
    file(STRINGS "${ROOT}/${file}" lines REGEX "QMessageBox|${colour_literal}")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" code)
        if(code MATCHES "^//")
            continue()
        endif()
        # A list element must not hold the line's semicolons.
        string(REPLACE ";" "${semicolon}" code "${code}")
        if(NOT file IN_LIST colour_files AND code MATCHES "${colour_literal}")
            list(APPEND kit_failures "${file}: ${code} (a colour of its own: use a tone of ui/TextStyle.h)")
        endif()
        if(NOT file MATCHES "^ui/" AND code MATCHES "QMessageBox")
            list(APPEND kit_failures "${file}: ${code} (a message box of its own: use the kit's)")
        endif()
    endforeach()
endforeach()
if(kit_failures)
    list(JOIN kit_failures "\n  " text)
    string(REPLACE "${semicolon}" ";" text "${text}")
    message(SEND_ERROR "Screens that bypass the screen kit:\n  ${text}")
endif()
# Paths someone outside the program names (a picked, dropped or pasted document, add_attachment's
# path, an SIE or a bank file) are read only through readCallerFile (database/CallerFile.h), which
# refuses the company's own files before it opens anything: the books are SQLite's alone. So the
# files that read such paths, and every file that uses readCallerFile, open no file by another way. A folder opened to sync it holds no lock.
set(caller_path_files
    database/AttachmentStore.cpp
    mcp/tools/AddAttachment.cpp
    ui/AttachmentImporter.cpp
    features/Bank/BankImportSheet.cpp
    features/Settings/OpeningBalancesEditor.cpp)
set(raw_open
    "std::(i|o)?fstream|(^|[^a-zA-Z0-9_.>])(f|fd|fre)?open(at|at2|64)? *\\(|QFile([^a-zA-Z]|$)"
    "|QSaveFile|mmap *\\(")
string(JOIN "" raw_open ${raw_open})
set(open_failures "")
foreach(file IN LISTS files)
    if(file STREQUAL "database/CallerFile.cpp")
        continue()
    endif()
    file(STRINGS "${ROOT}/${file}" uses REGEX "#[ \t]*include[ \t]*\"database/CallerFile.h\"")
    if(NOT file IN_LIST caller_path_files AND NOT uses)
        continue()
    endif()
    file(STRINGS "${ROOT}/${file}" lines REGEX "${raw_open}")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" code)
        if(code MATCHES "^//" OR code MATCHES "O_DIRECTORY")
            continue()
        endif()
        string(REPLACE ";" "${semicolon}" code "${code}")
        list(APPEND open_failures "${file}: ${code} (read a caller's path with readCallerFile)")
    endforeach()
endforeach()
if(open_failures)
    list(JOIN open_failures "\n  " text)
    string(REPLACE "${semicolon}" ";" text "${text}")
    message(SEND_ERROR "Files that open a caller's path around readCallerFile:\n  ${text}")
endif()

if(failures OR kit_failures OR open_failures)
    return()
endif()
message(STATUS "layers: ${CMAKE_CURRENT_LIST_FILE} found no upward or private include, no "
               "colour or message box outside the screen kit, and no caller's path opened "
               "around readCallerFile")
