# Install step (run by cmake --install): the VST3 bundle where hosts look for it.
#   HERON_VST3_INSTALL_DIR set: there (a relative folder is taken from the prefix);
#   else a prefix inside the user's home folder (a per-user install, e.g. --prefix ~/.local): ~/.vst3;
#   else <prefix>/lib/vst3 (/usr/lib/vst3, /usr/local/lib/vst3: the system folders hosts search).
# In: HERON_VST3_BUNDLE (the built bundle folder), HERON_VST3_INSTALL_DIR (may be empty).
set(home "$ENV{HOME}")
if(HERON_VST3_INSTALL_DIR)
    cmake_path(ABSOLUTE_PATH HERON_VST3_INSTALL_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" OUTPUT_VARIABLE dir)
else()
    set(per_user FALSE)
    if(home MATCHES "^/." AND NOT DEFINED ENV{DESTDIR})
        cmake_path(IS_PREFIX home "${CMAKE_INSTALL_PREFIX}" NORMALIZE per_user)
    endif()
    if(per_user)
        set(dir "${home}/.vst3")
    else()
        set(dir "${CMAKE_INSTALL_PREFIX}/lib/vst3")
    endif()
endif()
file(INSTALL DESTINATION "$ENV{DESTDIR}${dir}" TYPE DIRECTORY USE_SOURCE_PERMISSIONS FILES "${HERON_VST3_BUNDLE}")
