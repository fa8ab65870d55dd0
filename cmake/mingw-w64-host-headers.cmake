# Header-only packages of the build machine, offered to the cross build (included after every
# project() call by the toolchain). Only their own folders are exposed: /usr/include as a whole
# would put the build machine's C library headers in front of MinGW's.
set(QVZ_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
set(QVZ_HOST_PACKAGES ${CMAKE_BINARY_DIR}/host-packages)

# qvz_offer_host_headers(PACKAGE TARGET FOLDER): find_package(PACKAGE) gives TARGET with
# /usr/include/FOLDER on its include path.
function(qvz_offer_host_headers package target folder)
    if(DEFINED CACHE{${package}_DIR} OR NOT IS_DIRECTORY /usr/include/${folder})
        return()
    endif()
    file(MAKE_DIRECTORY ${QVZ_HOST_HEADERS})
    if(NOT EXISTS ${QVZ_HOST_HEADERS}/${folder})
        file(CREATE_LINK /usr/include/${folder} ${QVZ_HOST_HEADERS}/${folder} SYMBOLIC)
    endif()
    file(WRITE ${QVZ_HOST_PACKAGES}/${package}/${package}Config.cmake
         "if(NOT TARGET ${target})\n"
         "    add_library(${target} INTERFACE IMPORTED)\n"
         "    set_target_properties(${target} PROPERTIES\n"
         "        INTERFACE_INCLUDE_DIRECTORIES ${QVZ_HOST_HEADERS})\n"
         "endif()\n")
    set(${package}_DIR ${QVZ_HOST_PACKAGES}/${package} CACHE PATH "Header-only, from the build machine")
endfunction()

qvz_offer_host_headers(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
qvz_offer_host_headers(CLI11 CLI11::CLI11 CLI)
