# Strict warnings, as errors, for the project's own targets only. The fuzz build (clang) keeps the
# warnings but not as errors: the g++ builds are the warnings gate, and a clang-only diagnostic must
# not stop a fuzzing run.
function(lumatick_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
    if(NOT LUMATICK_FUZZ)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # g++ 12 at -O3 reports impossible overlaps inside std::string's own copy routines
    # (-Wrestrict false positives in char_traits.h); the warning says nothing about our code there.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
endfunction()
