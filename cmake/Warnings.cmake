# Strict warnings, as errors, for the project's own targets only. The fuzz build (clang) keeps the
# warnings but not as errors: the g++ builds are the warnings gate, and a clang-only diagnostic must
# not stop a fuzzing run.
function(lumatick_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
    if(NOT LUMATICK_FUZZ)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
