# Runs at install time, for `cmake --install` and for CPack alike, after Packaging.cmake has set the
# TELLGATE_* variables: installs the files whose contents or presence depend on that moment.

# A directory of the install as an absolute path: relative ones lie under the prefix.
function(tellgate_install_path dir out)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
endfunction()

# The systemd user unit, naming the installed binary by its full path. Each prefix gets its own
# staged copy, so that installs to two prefixes from one build tree cannot mix their units.
tellgate_install_path("${TELLGATE_BINDIR}" TELLGATE_FULL_BINDIR)
tellgate_install_path("${TELLGATE_SYSTEMD_USER_UNIT_DIR}" tellgate_unit_dir)
string(MD5 tellgate_prefix_key "${TELLGATE_FULL_BINDIR}")
set(tellgate_unit "${TELLGATE_STAGING_DIR}/unit-${tellgate_prefix_key}/tellgate.service")
# configure_file substitutes @TELLGATE_BINDIR@ from this variable.
set(TELLGATE_BINDIR "${TELLGATE_FULL_BINDIR}")
configure_file("${TELLGATE_PACKAGING_DIR}/tellgate.service.in" "${tellgate_unit}" @ONLY)
file(INSTALL DESTINATION "${tellgate_unit_dir}" TYPE FILE FILES "${tellgate_unit}")

# The icon in the hicolor theme: the scalable picture and each drawn size that exists.
tellgate_install_path("${TELLGATE_DATADIR}/icons/hicolor" tellgate_hicolor)
if(EXISTS "${TELLGATE_ICON_DIR}/tellgate.svg")
    file(INSTALL DESTINATION "${tellgate_hicolor}/scalable/apps" TYPE FILE
         FILES "${TELLGATE_ICON_DIR}/tellgate.svg")
endif()
foreach(size 16 32 48 64 128 256)
    if(EXISTS "${TELLGATE_ICON_DIR}/tellgate-${size}.png")
        file(INSTALL DESTINATION "${tellgate_hicolor}/${size}x${size}/apps" TYPE FILE
             RENAME tellgate.png FILES "${TELLGATE_ICON_DIR}/tellgate-${size}.png")
    endif()
endforeach()
