# Install step (run by cmake --install): the program's desktop entry, naming the program by its installed
# path, since a per-user bin folder (~/.local/bin) is not on every desktop session's PATH.
# In: HERON_DESKTOP_TEMPLATE (the entry with @HERON_PROGRAM@), HERON_DESKTOP_WORK (a folder of the build).
set(program "${CMAKE_INSTALL_PREFIX}/bin/cobalt-heron")
file(READ "${HERON_DESKTOP_TEMPLATE}" entry)
# The Exec key: "%" is its field code character; a path with spaces or reserved characters is quoted,
# those escaped (twice for a backslash, once more by the string rule of the file format).
string(REPLACE "%" "%%" program "${program}")
if(program MATCHES "[ \"`$\\\\]")
    string(REPLACE "\\" "\\\\\\\\" program "${program}")
    string(REPLACE "\"" "\\\\\"" program "${program}")
    string(REPLACE "`" "\\\\`" program "${program}")
    string(REPLACE "$" "\\\\$" program "${program}")
    set(program "\"${program}\"")
endif()
string(REPLACE "@HERON_PROGRAM@" "${program}" entry "${entry}")
file(WRITE "${HERON_DESKTOP_WORK}/cobalt-heron.desktop" "${entry}")
file(INSTALL DESTINATION "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${HERON_DESKTOP_WORK}/cobalt-heron.desktop")
