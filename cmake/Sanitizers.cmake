# ASan + UBSan for the whole build when LUMATICK_SANITIZE is on. UBSan findings abort, so a test that
# trips one fails instead of printing a line nobody reads.
if(LUMATICK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
# libFuzzer builds (clang only): every target gets coverage instrumentation and the sanitizers, so
# the fuzzers see into the library and a finding in it is reported where it happens. Only the fuzz
# binaries themselves link the fuzzer runtime (fuzz/CMakeLists.txt).
if(LUMATICK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "LUMATICK_FUZZ needs clang (preset fuzz uses clang++-14)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
