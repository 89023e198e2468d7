# Strict warnings for the project's own targets only. They become errors only when
# LUMATICK_WERROR is on: the presets and scripts/test turn it on, so our own builds are the
# warnings gate, while a plain `cmake` build by a user with a newer compiler (and new diagnostics)
# still builds.
option(LUMATICK_WERROR "Treat compiler warnings in the project's own targets as errors" OFF)

function(lumatick_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
    if(LUMATICK_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # g++ 12 at -O3 reports impossible overlaps inside std::string's own copy routines
    # (-Wrestrict false positives in char_traits.h); the warning says nothing about our code there.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
endfunction()
