# ASan + UBSan for the whole build when LUMATICK_SANITIZE is on. UBSan findings abort, so a test that
# trips one fails instead of printing a line nobody reads.
if(LUMATICK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
