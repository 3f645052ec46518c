# heron_embed(<target> <set name> <files...>): embeds each file's bytes and links them into <target>, so
# that every program linking <target> finds them with kit::FindResource("<base name>")
# (kit/graphics/resources.h). Files made by the build are fine: give their full path; the embedding
# depends on them and reruns when they change.
#
# Each file gets a small generated C++ file whose inline assembly pulls the bytes in with .incbin: the
# assembler copies a file of megabytes in milliseconds, where a C array initialiser of the same size
# (the knob strips and plates are several MB each) costs the compiler tens of seconds and gigabytes.
# GCC, Clang and MinGW's assembler all take .incbin, so cross builds need no host tool either. The
# generated file is rewritten whenever the embedded file changes, so the object follows the file even
# though the compiler's dependency scan cannot see into .incbin.
#
# The resources register themselves before main; the set is linked whole (WHOLE_ARCHIVE), because
# nothing references them by name and a static library would otherwise drop them.
set(HERON_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

if(CMAKE_SCRIPT_MODE_FILE)
    # Script mode: INPUT (file), OUTPUT (.cpp), SYMBOL (C identifier), NAME (registered name).
    # The path goes into an assembler string inside a C++ string: refuse the characters that would
    # need escaping in both rather than escape them twice.
    if(INPUT MATCHES "[\\\"\n]")
        message(FATAL_ERROR "heron_embed: cannot embed a file whose path holds a backslash, quote or newline: ${INPUT}")
    endif()
    if(NOT EXISTS ${INPUT})
        message(FATAL_ERROR "heron_embed: no such file: ${INPUT}")
    endif()
    file(WRITE ${OUTPUT}.tmp
"// Generated from ${NAME} by heron_embed; do not edit.
#include \"kit/graphics/resources.h\"

#include <cstddef>

// ELF keeps a section stack, so the compiler's current section survives; COFF (MinGW) has none, and
// the compiler emits top-level asm while in .text.
#if defined(_WIN32)
#define HERON_EMBED_SECTION \".section .rdata,\\\"dr\\\"\\n\"
#define HERON_EMBED_PREVIOUS \".text\\n\"
#define HERON_EMBED_SYMBOL(s) \".globl \" s \"\\n\"
#define HERON_EMBED_HIDDEN
#else
#define HERON_EMBED_SECTION \".pushsection .rodata\\n\"
#define HERON_EMBED_PREVIOUS \".popsection\\n\"
#define HERON_EMBED_SYMBOL(s) \".globl \" s \"\\n.hidden \" s \"\\n\"
#define HERON_EMBED_HIDDEN __attribute__((visibility(\"hidden\")))
#endif

// The bytes, then one 0 byte that the size leaves out (text readers may rely on it).
asm(HERON_EMBED_SECTION
    HERON_EMBED_SYMBOL(\"${SYMBOL}_begin\")
    HERON_EMBED_SYMBOL(\"${SYMBOL}_end\")
    \".balign 16\\n\"
    \"${SYMBOL}_begin:\\n\"
    \".incbin \\\"${INPUT}\\\"\\n\"
    \"${SYMBOL}_end:\\n\"
    \".byte 0\\n\"
    HERON_EMBED_PREVIOUS);

extern \"C\" HERON_EMBED_HIDDEN const unsigned char ${SYMBOL}_begin[];
extern \"C\" HERON_EMBED_HIDDEN const unsigned char ${SYMBOL}_end[];

namespace {
const kit::EmbeddedResource kResource{\"${NAME}\", ${SYMBOL}_begin,
                                      static_cast<std::size_t>(${SYMBOL}_end - ${SYMBOL}_begin)};
const int kRegistered = (kit::RegisterEmbeddedResources(&kResource, 1), 0);
}  // namespace
// Referenced by nothing: the set's library is linked whole.
extern const int ${SYMBOL}_registered = kRegistered;
")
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
