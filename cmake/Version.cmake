# The version every program names: the project's, and the commit it was built from.
#
# qvz_version (an interface library) offers QvzVersion.h, written into the build folder at
# every build and rewritten only when it changes: QVZ_VERSION_TEXT ("1.20"), QVZ_VERSION_MAJOR
# and QVZ_VERSION_MINOR, QVZ_COMMIT_TEXT (the commit's short hash, ", with uncommitted changes"
# when the tree differs from it; "unknown" outside a git checkout), QVZ_VERSION_AND_COMMIT_TEXT. QVZ_COMMIT, when set,
# names the commit instead (a build from an exported tree). A target that includes the header
# links qvz_version and depends on qvz_version_header, which writes it.

set(QVZ_COMMIT "" CACHE STRING "The commit the programs name; empty: asked of git at each build")
set(QVZ_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

add_custom_target(qvz_version_header
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DOUT=${QVZ_GENERATED_DIR}/QvzVersion.h -DVERSION=${PROJECT_VERSION}
            -DCOMMIT=${QVZ_COMMIT} -P ${CMAKE_CURRENT_LIST_DIR}/WriteVersion.cmake
    BYPRODUCTS ${QVZ_GENERATED_DIR}/QvzVersion.h
    COMMENT "QvzVersion.h"
    VERBATIM)

add_library(qvz_version INTERFACE)
target_include_directories(qvz_version INTERFACE ${QVZ_GENERATED_DIR})
