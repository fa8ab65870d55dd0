# cmake -DSOURCE_DIR=... -DOUT=.../QvzVersion.h -DVERSION=1.20 [-DCOMMIT=...] -P WriteVersion.cmake
# (cmake/Version.cmake runs it at every build.)
cmake_minimum_required(VERSION 3.25)

if(NOT COMMIT)
    set(COMMIT unknown)
    find_program(GIT git)
    if(GIT)
        execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                        OUTPUT_VARIABLE hash RESULT_VARIABLE failed ERROR_QUIET
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT failed AND hash)
            set(COMMIT ${hash})
            execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain
                                    --untracked-files=no
                            OUTPUT_VARIABLE changes ERROR_QUIET)
            if(changes)
                string(APPEND COMMIT ", with uncommitted changes")
            endif()
        endif()
    endif()
endif()

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
# "1.20": the minor number as the text writes it.
math(EXPR minor_number "${minor}")

set(text "// Written by cmake/WriteVersion.cmake at every build; not in the source tree.
#pragma once

#define QVZ_VERSION_TEXT \"${VERSION}\"
#define QVZ_VERSION_MAJOR ${major}
#define QVZ_VERSION_MINOR ${minor_number}
#define QVZ_COMMIT_TEXT \"${COMMIT}\"
// Both, as the Windows program's version resource says them.
#define QVZ_VERSION_AND_COMMIT_TEXT \"${VERSION} (commit ${COMMIT})\"
")
if(EXISTS ${OUT})
    file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
    file(WRITE ${OUT} "${text}")
endif()
