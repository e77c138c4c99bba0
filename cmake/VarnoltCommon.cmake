# varnolt_common: the one place that sets the language level, warnings, Qt safety macros and sanitizers.
add_library(varnolt_common INTERFACE)
target_compile_features(varnolt_common INTERFACE cxx_std_20)
target_compile_options(varnolt_common INTERFACE
    -Wall -Wextra -Wpedantic -Werror
    -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual -Wformat=2 -Wimplicit-fallthrough)
# g++ 12 reports std::string inserts as overlapping copies once optimised (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(varnolt_common INTERFACE -Wno-restrict)
endif()
target_compile_definitions(varnolt_common INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_DISABLE_DEPRECATED_BEFORE=0x060400)
# varnolt_strict_conversion: every layer and program of ours builds with it, so a silent narrowing or sign
# change fails the build. Tests, benchmarks and fuzzers keep their own code without it.
add_library(varnolt_strict_conversion INTERFACE)
target_compile_options(varnolt_strict_conversion INTERFACE -Wconversion -Wsign-conversion)
if(VARNOLT_SANITIZE STREQUAL "thread")
    target_compile_options(varnolt_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(varnolt_common INTERFACE -fsanitize=thread)
elseif(VARNOLT_SANITIZE)
    target_compile_options(varnolt_common INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(varnolt_common INTERFACE -fsanitize=address,undefined)
    # What the tests run with (CTest sets them for each; see also varnolt_start_cheaply).
    set(VARNOLT_ASAN_OPTIONS "detect_leaks=1:abort_on_error=0")
    set(VARNOLT_UBSAN_OPTIONS "print_stacktrace=1:halt_on_error=1")
endif()
