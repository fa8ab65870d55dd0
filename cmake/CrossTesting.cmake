# Testing in the Windows cross build (included by tests/CMakeLists.txt when CMAKE_CROSSCOMPILING).
#
# - GoogleTest for the target, built from Debian's sources (package googletest), under the
#   names that find_package(GTest) gives on the build machine.
# - QVZ_PORTABLE_TEST_DIRS: the folders of tests/ that build for Windows (no POSIX calls, no
#   Linux-only host); the others are skipped there.
# - qvz_add_cross_test(NAME LABELS): a test executable run whole through
#   CMAKE_CROSSCOMPILING_EMULATOR (Wine), since listing its cases would need Wine at build time.

set(QVZ_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross target")

if(NOT TARGET GTest::gtest)
    if(NOT EXISTS ${QVZ_GTEST_SOURCE_DIR}/CMakeLists.txt)
        message(FATAL_ERROR "No GoogleTest sources in ${QVZ_GTEST_SOURCE_DIR}: install googletest")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${QVZ_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(lib gtest gtest_main gmock gmock_main)
        # Not our code: built as its authors build it, without our warnings-as-errors.
        target_compile_options(${lib} PRIVATE -w)
        if(NOT TARGET GTest::${lib})
            add_library(GTest::${lib} ALIAS ${lib})
        endif()
    endforeach()
endif()

# Left out: terminal (termios, pipes, flock) and harness (runs qvz-sim and peers as processes);
# app's whole runs need the rig, which only Linux builds.
# wine holds the Wine driver, which only the cross build makes.
set(QVZ_PORTABLE_TEST_DIRS
    app datafile engine host host_win32 instrument log midi peer protocol text wine
    CACHE STRING "Folders of tests/ built in the Windows cross build")

# Under Wine every test program runs through tests/wine/run-test.sh: Wine's own messages go to
# a log beside the build (QVZ_WINE_LOG_DIR moves them), the prefix is the build's own unless
# WINEPREFIX names one, and a failure says whether Wine or the program failed. A warm-up
# makes the prefix and starts the server first: test programs that all did that at once were
# seen to hang.
set(QVZ_WINE_RUN ${PROJECT_SOURCE_DIR}/tests/wine/run-test.sh)
set(QVZ_WINE_LOG_DIR ${CMAKE_BINARY_DIR}/wine-logs)
set(QVZ_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME wine_warm_up
             COMMAND bash ${QVZ_WINE_RUN} --warm-up ${CMAKE_CROSSCOMPILING_EMULATOR}
                     ${QVZ_WINE_LOG_DIR} ${QVZ_WINE_PREFIX})
    set_tests_properties(wine_warm_up PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
endif()

function(qvz_add_cross_test name)
    cmake_parse_arguments(T "" "" "LABELS" ${ARGN})
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        add_test(NAME ${name}
                 COMMAND bash ${QVZ_WINE_RUN} ${CMAKE_CROSSCOMPILING_EMULATOR} ${QVZ_WINE_LOG_DIR}
                         ${QVZ_WINE_PREFIX} $<TARGET_FILE:${name}>)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
