# Command-line tools that run once per file link everything in. A small workbook is read in about
# a millisecond, and most of that is the process starting: a position-independent binary loading
# the shared C and C++ runtimes spends it mapping them, resolving symbols and relocating its own
# tables, touching a page for each. A static, fixed-address binary starts with none of that work,
# and dropping the sections nothing refers to keeps the image that is paged in smaller.
#
# Not under the sanitizers, whose runtimes must be shared (and see the shared allocation
# functions), nor where the static C library is missing: there only the C++ runtime is linked in.
include(CheckLinkerFlag)

if(NOT LUMATICK_SANITIZE AND NOT LUMATICK_FUZZ)
    check_linker_flag(CXX "-static" LUMATICK_LINKS_STATIC)
    # Every function and object in a section of its own, so that --gc-sections can drop what a
    # tool never calls: a quarter of xlsdump's code, and pages the process no longer touches.
    add_compile_options(-ffunction-sections -fdata-sections)
endif()

function(lumatick_static_tool target)
    if(LUMATICK_SANITIZE OR LUMATICK_FUZZ)
        return()
    endif()
    if(LUMATICK_LINKS_STATIC)
        target_link_options(${target} PRIVATE -static -Wl,--gc-sections -Wl,-O1)
    else()
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
endfunction()
