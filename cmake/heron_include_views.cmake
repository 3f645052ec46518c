# Include boundaries enforced by the build.
#
# Every include of ours is written from the repository root ("kit/graphics/igraphics.h"), yet no target
# has the root on its include path. Each target sees one or more views instead: folders of the build tree
# (<build>/include-views/<view>/) holding symbolic links to the source folders, or single headers, that
# the target may include, at their places relative to the root. An include across a forbidden boundary
# (the kit including plugin/, the engine including kit/) then fails to compile with "No such file or
# directory". The views are given PRIVATE, so a target's usage requirements never widen what the targets
# that link it may include; each target gets its own.
#
# A target gets its views by heron_use_views(), or else by heron_assign_views() at the end of the top
# CMakeLists.txt: by its name (the tables there), else by the source folder that defines it. A target of
# ours that compiles code and matches neither stops the configuration, so a new one cannot slip by with
# no boundary at all.
set(HERON_VIEWS_DIR ${CMAKE_BINARY_DIR}/include-views)

# heron_include_view(<view> <path>...): (re)creates the view <view> with one link per path (a folder or a
# file, relative to the source root) and nothing else.
function(heron_include_view view)
    set(root ${HERON_VIEWS_DIR}/${view})
    # Removes the links themselves; REMOVE_RECURSE never follows them into the source tree.
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    foreach(path ${ARGN})
        if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${path})
            message(FATAL_ERROR "include view ${view}: the source tree has no ${path}")
        endif()
        get_filename_component(parent ${root}/${path} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
    endforeach()
endfunction()

# heron_use_views(<target> <view>...): <target> sees these views and nothing else of the tree.
function(heron_use_views target)
    set(dirs ${ARGN})
    list(TRANSFORM dirs PREPEND ${HERON_VIEWS_DIR}/)
    target_include_directories(${target} PRIVATE ${dirs})
    set_property(TARGET ${target} PROPERTY HERON_VIEWS ${ARGN})
endfunction()

function(_heron_targets_below out dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        _heron_targets_below(more ${sub})
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# heron_our_targets(<out>): every target of the build that compiles code of ours.
function(heron_our_targets out)
    _heron_targets_below(all ${CMAKE_SOURCE_DIR})
    set(targets)
    foreach(target ${all})
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            list(APPEND targets ${target})
        endif()
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# heron_first_view_match(OUT VALUE "regex=views"...): the views of the first entry whose regex matches
# all of VALUE, else empty.
function(heron_first_view_match out value)
    foreach(entry ${ARGN})
        string(REGEX MATCH "^([^=]*)=(.*)$" match "${entry}")
        set(pattern "${CMAKE_MATCH_1}")
        set(these "${CMAKE_MATCH_2}")
        if(value MATCHES "^(${pattern})$")
            set(${out} "${these}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

# heron_assign_views(BY_NAME <regex>=<views> ... BY_FOLDER <regex>=<views> ...): gives every target of the
# build that compiles code and has no views yet the views of the first entry whose regex matches its
# name, else of the first entry whose regex matches the folder (relative to the source root) of the
# CMakeLists.txt that defines it. <views> is a space-separated list.
function(heron_assign_views)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "BY_NAME;BY_FOLDER")
    heron_our_targets(targets)
    foreach(target ${targets})
        get_target_property(views ${target} HERON_VIEWS)
        if(views)
            continue()
        endif()
        get_target_property(folder ${target} SOURCE_DIR)
        file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
        heron_first_view_match(views "${target}" ${arg_BY_NAME})
        if(NOT views)
            heron_first_view_match(views "${folder}" ${arg_BY_FOLDER})
        endif()
        if(NOT views)
            message(FATAL_ERROR "target ${target} (${folder}/CMakeLists.txt) has no include view: give it one "
                                "in the top CMakeLists.txt (see cmake/heron_include_views.cmake)")
        endif()
        separate_arguments(views)
        heron_use_views(${target} ${views})
    endforeach()
endfunction()
