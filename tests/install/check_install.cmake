# cmake --install into temporary prefixes, as a user would install a build: the bundle where VST3 hosts
# look, the program into bin, the desktop entry naming the installed program, the icon in the hicolor
# sizes. Run by ctest: cmake -DBUILD=<build folder> -DWORK=<scratch folder> -P check_install.cmake
file(REMOVE_RECURSE "${WORK}")
set(failures "")

function(install_into prefix home)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${home} --unset=DESTDIR
                            ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake --install --prefix ${prefix} failed:\n${out}")
    endif()
endfunction()

macro(expect_file path)
    if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
        string(APPEND failures "missing: ${path}\n")
    endif()
endmacro()

macro(expect_absent path)
    if(EXISTS "${path}")
        string(APPEND failures "unexpected: ${path}\n")
    endif()
endmacro()

set(bundle_file "Cobalt Heron.vst3/Contents/x86_64-linux/Cobalt Heron.so")

# A system-wide prefix: the bundle into <prefix>/lib/vst3.
set(system "${WORK}/system/usr")
install_into("${system}" "${WORK}/nobody")
expect_file("${system}/lib/vst3/${bundle_file}")
expect_file("${system}/bin/cobalt-heron")
foreach(size 64 256)
    expect_file("${system}/share/icons/hicolor/${size}x${size}/apps/cobalt-heron.png")
endforeach()
set(entry "${system}/share/applications/cobalt-heron.desktop")
expect_file("${entry}")
if(EXISTS "${entry}")
    file(READ "${entry}" text)
    foreach(line "Exec=${system}/bin/cobalt-heron\n" "Icon=cobalt-heron\n" "Type=Application\n" "Name=Cobalt Heron\n")
        string(FIND "${text}" "${line}" at)
        if(at LESS 0)
            string(APPEND failures "${entry} lacks ${line}")
        endif()
    endforeach()
    find_program(validate desktop-file-validate)
    if(validate)
        execute_process(COMMAND ${validate} "${entry}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT result EQUAL 0 OR out MATCHES "error")
            string(APPEND failures "desktop-file-validate ${entry}:\n${out}")
        endif()
    endif()
endif()
find_program(program cobalt-heron PATHS "${system}/bin" NO_DEFAULT_PATH NO_CACHE)  # finds executables only
if(NOT program)
    string(APPEND failures "no executable program in ${system}/bin\n")
endif()

# A per-user prefix in the home folder: the bundle into ~/.vst3, the rest under the prefix.
set(home "${WORK}/home")
install_into("${home}/.local" "${home}")
expect_file("${home}/.vst3/${bundle_file}")
expect_absent("${home}/.local/lib/vst3")
expect_file("${home}/.local/bin/cobalt-heron")
expect_file("${home}/.local/share/applications/cobalt-heron.desktop")
expect_file("${home}/.local/share/icons/hicolor/256x256/apps/cobalt-heron.png")

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "installed and checked in ${WORK}")
