# heron_embed(<target> <set name> <files...>): embeds each file as a byte array and links the arrays into
# <target>, so that every program linking <target> finds them with kit::FindResource("<base name>")
# (kit/graphics/resources.h). Files made by the build are fine: give their full path; the embedding
# depends on them and reruns when they change. The conversion is this same file run as a CMake script
# at build time, so no other host tool is needed (cross builds included).
#
# The arrays register themselves before main; the set is linked whole (WHOLE_ARCHIVE), because nothing
# references the arrays by name and a static library would otherwise drop them.
set(HERON_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

if(CMAKE_SCRIPT_MODE_FILE)
    # Script mode: INPUT (file), OUTPUT (.cpp), SYMBOL (C identifier), NAME (registered name).
    file(READ ${INPUT} hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # Break the one long line every 32 bytes for the compiler's sake.
    string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
    file(WRITE ${OUTPUT}.tmp
        "// Generated from ${NAME} by heron_embed; do not edit.\n"
        "#include \"kit/graphics/resources.h\"\n"
        "namespace {\n"
        "const unsigned char kData[] = {\n${bytes}0x00};\n"
        "const kit::EmbeddedResource kResource{\"${NAME}\", kData, ${size}};\n"
        "const int kRegistered = (kit::RegisterEmbeddedResources(&kResource, 1), 0);\n"
        "}  // namespace\n"
        "// Referenced by nothing: the set's library is linked whole.\n"
        "extern const int ${SYMBOL}_registered = kRegistered;\n")
    file(RENAME ${OUTPUT}.tmp ${OUTPUT})
    return()
endif()

function(heron_embed target set)
    set(sources)
    foreach(file ${ARGN})
        get_filename_component(path ${file} ABSOLUTE)
        get_filename_component(name ${file} NAME)
        string(MAKE_C_IDENTIFIER "heron_res_${set}_${name}" symbol)
        set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${set}/${symbol}.cpp)
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -DINPUT=${path} -DOUTPUT=${out} -DSYMBOL=${symbol} -DNAME=${name}
                    -P ${HERON_EMBED_SCRIPT}
            DEPENDS ${path} ${HERON_EMBED_SCRIPT}
            COMMENT "Embedding ${name}"
            VERBATIM)
        list(APPEND sources ${out})
    endforeach()
    set(lib heron_embed_${set})
    add_library(${lib} STATIC ${sources})
    # The registry (kit/graphics/resources.cpp) is the library heron_kit_resources.
    target_link_libraries(${lib} PUBLIC heron_kit_resources)
    target_link_libraries(${target} PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
endfunction()
