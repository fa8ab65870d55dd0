# What a release holds. `cmake --install build/linux --prefix PREFIX --strip` puts the Linux
# tools in PREFIX/bin and the README, docs/ and the licence in PREFIX/share/doc/QvzInstaller;
# in the Windows build `cpack` (scripts/release) packs QvzInstaller-VERSION-windows-x64.zip:
# the stripped QvzInstaller.exe, the README with docs/, the licence and the notices of the
# MinGW-w64 runtime linked into the program. The install rules of the programs stand beside them.

if(QVZ_WINDOWS)
    set(QVZ_DOC_DESTINATION .)
    set(QVZ_LICENCE_NAME LICENSE.txt)
else()
    set(QVZ_DOC_DESTINATION ${CMAKE_INSTALL_DOCDIR})
    set(QVZ_LICENCE_NAME LICENSE)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QVZ_DOC_DESTINATION})
# What the README links to: the Windows program, the endings and exit statuses, the bounds.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${QVZ_DOC_DESTINATION}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${QVZ_DOC_DESTINATION}
        RENAME ${QVZ_LICENCE_NAME})

# The program carries MinGW-w64's C runtime and winpthreads (expat and BSD licences, whose
# notices go with every copy); GCC's own runtime libraries need none (their runtime library
# exception).
set(QVZ_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-x86-64-dev/copyright CACHE FILEPATH
    "Debian's copyright file of the MinGW-w64 runtime, shipped with the Windows program")
if(QVZ_WINDOWS AND EXISTS ${QVZ_MINGW_COPYRIGHT})
    install(FILES ${QVZ_MINGW_COPYRIGHT} DESTINATION .
            RENAME THIRD-PARTY-NOTICES-mingw-w64.txt)
endif()

set(CPACK_PACKAGE_NAME QvzInstaller)
set(CPACK_PACKAGE_VENDOR "The QVZ Installer authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Writes an update into an instrument over USB-MIDI")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(QVZ_WINDOWS)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME QvzInstaller-${PROJECT_VERSION}-windows-x64)
else()
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME qvz-tools-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/release)
include(CPack)
