# Includes that cross targets are link edges.
#
# A file of the project belongs to the targets that list it (a header without a listing, to
# those that list its source file beside it, else to those with sources in its folder). A
# target may include its own files and those of every target it links: the ones it names, and
# what they pass on publicly. Any other #include of the project builds only because every
# target sees the whole tree; qvz_include_edges() makes it an error.
#
# qvz_include_edges() runs last in the top-level CMakeLists.txt. It writes each target's files
# and links to include-edges.cmake in the build folder and checks them at once, so each
# configuration is checked with its own targets when it is configured (the Windows build's
# too); the ctest include_edges checks again what was written since.

set(QVZ_INCLUDE_EDGES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckIncludeEdges.cmake)

function(_qvz_targets_below dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        _qvz_targets_below(${sub} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The project's own targets among link items: no imported ones, no system libraries, no
# generator expressions; `$<LINK_ONLY:x>` is linked, but passes on no headers.
function(_qvz_link_targets items out)
    set(found "")
    foreach(item ${items})
        if(item MATCHES "^::@" OR item MATCHES "^\\$<" OR NOT TARGET ${item})
            continue()
        endif()
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
            set(item ${aliased})
        endif()
        get_target_property(imported ${item} IMPORTED)
        if(NOT imported)
            list(APPEND found ${item})
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Sources of `target` inside the project's source folder, relative to it.
function(_qvz_project_sources target out)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(found "")
    foreach(source ${sources})
        if(source MATCHES "^\\$<")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${source} NORMALIZE inside)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${source} NORMALIZE generated)
        if(inside AND NOT generated)
            cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
            list(APPEND found ${source})
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(qvz_include_edges)
    _qvz_targets_below(${PROJECT_SOURCE_DIR} all)
    set(targets "")
    foreach(target ${all})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "UTILITY")
            continue()
        endif()
        _qvz_project_sources(${target} files_${target})
        if(files_${target})
            list(APPEND targets ${target}) # not GoogleTest's in the cross build
        endif()
        get_target_property(public ${target} INTERFACE_LINK_LIBRARIES)
        _qvz_link_targets("${public}" public_${target})
        if(type STREQUAL "INTERFACE_LIBRARY")
            set(direct_${target} ${public_${target}})
        else()
            get_target_property(direct ${target} LINK_LIBRARIES)
            _qvz_link_targets("${direct}" direct_${target})
        endif()
    endforeach()

    set(manifest "# Written by qvz_include_edges() (cmake/IncludeEdges.cmake).\n")
    string(APPEND manifest "set(QVZ_EDGE_ROOT \"${PROJECT_SOURCE_DIR}\")\n")
    string(APPEND manifest "set(QVZ_EDGE_TARGETS \"${targets}\")\n")
    foreach(target ${targets})
        # Every target reached through the links.
        set(reached "")
        set(queue ${direct_${target}})
        while(queue)
            list(POP_FRONT queue next)
            if(next IN_LIST reached)
                continue()
            endif()
            list(APPEND reached ${next})
            list(APPEND queue ${public_${next}})
        endwhile()
        string(APPEND manifest "set(QVZ_EDGE_${target}_FILES \"${files_${target}}\")\n")
        string(APPEND manifest "set(QVZ_EDGE_${target}_LINKS \"${reached}\")\n")
    endforeach()
    set(path ${PROJECT_BINARY_DIR}/include-edges.cmake)
    file(WRITE ${path} "${manifest}")

    execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${path} -P ${QVZ_INCLUDE_EDGES_SCRIPT}
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "Includes that cross targets without a link edge (listed above)")
    endif()
    if(QVZ_BUILD_TESTS)
        add_test(NAME include_edges
                 COMMAND ${CMAKE_COMMAND} -DMANIFEST=${path} -P ${QVZ_INCLUDE_EDGES_SCRIPT})
        set_tests_properties(include_edges PROPERTIES TIMEOUT 60 LABELS "layout")
    endif()
endfunction()
