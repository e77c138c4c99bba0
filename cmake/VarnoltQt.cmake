# Qt, found once for the whole tree: the targets are global so the relay library and the Qt test
# support (in different folders) link the same ones. Include it where Qt is needed.
include_guard(GLOBAL)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network WebSockets GLOBAL)
# The desktop app's modules, only when it is built.
if(VARNOLT_BUILD_UI)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Gui Widgets Pdf PdfWidgets Charts Svg Concurrent Test GLOBAL)
endif()
