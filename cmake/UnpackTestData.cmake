# Lays out the repository's corpus copy as the tests read it:
#   cmake -DSOURCE=<tests/data> -DDEST=<build>/testdata -P UnpackTestData.cmake
# DEST/corpus gets every file of SOURCE/corpus, with each NAME.tar.xz unpacked in place of the
# archive (files/, expected/); DEST/bench gets SOURCE/bench. The folder is made afresh, so a file
# dropped from the repository does not linger in the build.
foreach(_var SOURCE DEST)
    if(NOT DEFINED ${_var})
        message(FATAL_ERROR "UnpackTestData: ${_var} is not set")
    endif()
endforeach()
if(NOT EXISTS "${SOURCE}/corpus/files.tar.xz")
    message(FATAL_ERROR "UnpackTestData: no corpus at ${SOURCE}/corpus")
endif()

file(REMOVE_RECURSE "${DEST}/corpus" "${DEST}/bench")
file(MAKE_DIRECTORY "${DEST}/corpus")
file(GLOB_RECURSE _files RELATIVE "${SOURCE}/corpus" "${SOURCE}/corpus/*")
foreach(_file IN LISTS _files)
    if(_file MATCHES "\\.tar\\.xz$")
        file(ARCHIVE_EXTRACT INPUT "${SOURCE}/corpus/${_file}" DESTINATION "${DEST}/corpus")
    else()
        get_filename_component(_dir "${DEST}/corpus/${_file}" DIRECTORY)
        file(COPY "${SOURCE}/corpus/${_file}" DESTINATION "${_dir}")
    endif()
endforeach()
file(COPY "${SOURCE}/bench" DESTINATION "${DEST}")
