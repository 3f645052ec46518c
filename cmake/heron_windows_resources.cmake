# heron_windows_resources(TARGET KIND DESCRIPTION FILENAME): compiles the Windows resources of TARGET
# with windres: KIND "program" (icon group, menu, accelerators, manifest, version) or "module" (icon
# group, version). FILENAME is the binary's file name, for the version block's OriginalFilename.
function(heron_windows_resources target kind description filename)
    get_property(HERON_ICON_FILE GLOBAL PROPERTY HERON_ICON_FILE)
    if(NOT HERON_ICON_FILE)
        message(FATAL_ERROR "the art folder has no icon file for ${target}")
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_rc)
    set(HERON_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/resources/windows/cobalt-heron.manifest)
    set(HERON_RC_DESCRIPTION "${description}")
    set(HERON_RC_FILENAME "${filename}")
    get_filename_component(HERON_RC_INTERNAL "${filename}" NAME_WE)
    if(kind STREQUAL "program")
        set(HERON_RC_FILETYPE VFT_APP)
    else()
        set(HERON_RC_FILETYPE VFT_DLL)
    endif()
    configure_file(${CMAKE_SOURCE_DIR}/resources/windows/version.rc.in ${dir}/version.rc @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/resources/windows/${kind}.rc.in ${dir}/${kind}.rc @ONLY)
    target_sources(${target} PRIVATE ${dir}/${kind}.rc)
    set_source_files_properties(${dir}/${kind}.rc PROPERTIES
        OBJECT_DEPENDS "${HERON_ICON_FILE};${HERON_MANIFEST_FILE};${CMAKE_SOURCE_DIR}/kit/app/app_resources.h;${CMAKE_SOURCE_DIR}/plugin/program_icon.h")
    # For the resource compiler only, which sees the resource ids and nothing else of the tree.
    target_include_directories(${target} PRIVATE "$<$<COMPILE_LANGUAGE:RC>:${dir};${HERON_VIEWS_DIR}/rc>")
endfunction()
