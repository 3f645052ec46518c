# One include boundary of the build: with the include folders a target compiles with (its views), a
# header it may include compiles, and a header across the boundary fails as a missing file.
#   cmake -DCOMPILER=<c++> -DINCLUDES=<folders> -DALLOWED=<header> -DFORBIDDEN=<header> -DWORK=<folder>
#         -P include_probe.cmake
# The allowed header tells a boundary from a broken command: both compile with the same flags.
file(MAKE_DIRECTORY ${WORK})
set(flags -std=c++20 -fsyntax-only)
foreach(folder ${INCLUDES})
    list(APPEND flags -I${folder})
endforeach()

function(probe header out_result out_output)
    set(source ${WORK}/probe_${out_result}.cpp)
    file(WRITE ${source} "#include \"${header}\"\n")
    execute_process(COMMAND ${COMPILER} ${flags} ${source} RESULT_VARIABLE result OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    set(${out_result} ${result} PARENT_SCOPE)
    set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

probe(${ALLOWED} allowed allowedOutput)
if(NOT allowed EQUAL 0)
    message(FATAL_ERROR "${ALLOWED} should compile here and does not:\n${allowedOutput}")
endif()
probe(${FORBIDDEN} forbidden forbiddenOutput)
if(forbidden EQUAL 0)
    message(FATAL_ERROR "${FORBIDDEN} compiles here: the boundary is open")
endif()
string(FIND "${forbiddenOutput}" "${FORBIDDEN}: No such file or directory" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${FORBIDDEN} fails for another reason than a missing file:\n${forbiddenOutput}")
endif()
message(STATUS "${FORBIDDEN}: No such file or directory (as it should be)")
