# Puts Tellgate in its places on a Linux desktop (menu entry, autostart entry, systemd user unit,
# man page, udev rule, icons) and builds the Debian package from that same install with CPack.

set(TELLGATE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TELLGATE_ICON_DIR ${PROJECT_SOURCE_DIR}/data/icons)
# systemd and udev look in lib/ under the prefix, never in a multiarch libdir.
set(TELLGATE_SYSTEMD_USER_UNIT_DIR "lib/systemd/user" CACHE STRING
    "Where the systemd user unit goes, under the prefix unless absolute")
set(TELLGATE_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the udev rule goes, under the prefix unless absolute")

# The menu entry is named by the program's AppStream id, which its metainfo names as its launchable.
set(TELLGATE_APP_ID org.example.tellgate)
install(FILES ${TELLGATE_PACKAGING_DIR}/tellgate.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${TELLGATE_APP_ID}.desktop)
install(FILES ${TELLGATE_PACKAGING_DIR}/${TELLGATE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Shipped disabled: each user opts in by copying it to ~/.config/autostart.
install(FILES ${TELLGATE_PACKAGING_DIR}/tellgate-autostart.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tellgate/autostart RENAME tellgate.desktop)
# Shipped switched off: with it, every program of the user at the seat can type into the session,
# so the user turns it on (README.md, "Typing shortcuts with uinput").
install(FILES ${TELLGATE_PACKAGING_DIR}/60-tellgate-uinput.rules
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tellgate/udev)
# The device profiles of --driver linux, and the rule that gives their devices to the seat's user.
file(GLOB tellgate_shipped_profiles CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/devices/*.toml)
install(FILES ${tellgate_shipped_profiles} ${PROJECT_SOURCE_DIR}/data/devices/template.toml.example
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tellgate/devices)
install(FILES ${TELLGATE_DEVICES_RULE} DESTINATION ${TELLGATE_UDEV_RULES_DIR})

# Debian ships manual pages compressed with gzip -9n (no name or time stamp, so builds repeat).
set(tellgate_man_page ${CMAKE_CURRENT_BINARY_DIR}/packaging/tellgate.1)
add_custom_command(
    OUTPUT ${tellgate_man_page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${TELLGATE_PACKAGING_DIR}/tellgate.1 ${tellgate_man_page}
    COMMAND gzip -9nf ${tellgate_man_page}
    DEPENDS ${TELLGATE_PACKAGING_DIR}/tellgate.1
    COMMENT "Compressing the man page"
    VERBATIM)
add_custom_target(tellgate_man_page ALL DEPENDS ${tellgate_man_page}.gz)
install(FILES ${tellgate_man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence in Debian's machine-readable form, and the changelog, compressed as the man page is.
set(tellgate_changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
add_custom_command(
    OUTPUT ${tellgate_changelog}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${TELLGATE_PACKAGING_DIR}/debian/changelog ${tellgate_changelog}
    COMMAND gzip -9nf ${tellgate_changelog}
    DEPENDS ${TELLGATE_PACKAGING_DIR}/debian/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
add_custom_target(tellgate_changelog ALL DEPENDS ${tellgate_changelog}.gz)
install(FILES ${TELLGATE_PACKAGING_DIR}/debian/copyright ${tellgate_changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The unit names the binary by its full path, and that path is known only when installing:
# `cmake --install --prefix` and CPack (which installs under /usr) each pick their own prefix.
# The icons too are looked for then, so that they are packed once they exist, without reconfiguring.
install(CODE "
    set(TELLGATE_PACKAGING_DIR \"${TELLGATE_PACKAGING_DIR}\")
    set(TELLGATE_ICON_DIR \"${TELLGATE_ICON_DIR}\")
    set(TELLGATE_STAGING_DIR \"${CMAKE_CURRENT_BINARY_DIR}/packaging\")
    set(TELLGATE_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(TELLGATE_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    set(TELLGATE_SYSTEMD_USER_UNIT_DIR \"${TELLGATE_SYSTEMD_USER_UNIT_DIR}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PackagingInstall.cmake)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tellgate)
set(CPACK_PACKAGE_VENDOR "Tellgate developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bridge between a dictation device and one client application")
# Debian shows the long description as it stands, so its lines are broken here.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tellgate connects a dictation device (a hand microphone, a foot switch) to\n"
    "one client application over a TCP line protocol: it reports every button of\n"
    "the device to the client, sets the device's lamps on the client's command,\n"
    "and types the keyboard shortcuts that the client binds to the device's\n"
    "function buttons.\n"
    "\n"
    "The package holds the program, its menu and autostart entries, a systemd\n"
    "user unit that runs it headless, its man page, device profiles, a udev rule
"
    "that gives the logged-in user the devices of the shipped profiles, and one,
"
    "switched off until the administrator turns it on, that gives them
"
    "access to /dev/uinput.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tellgate developers <tellgate@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TELLGATE_GUI)
    # Qt's libraries only recommend the platform plugins, without which no window can open.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${TELLGATE_PACKAGING_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# A package of a release build holds hardened binaries only: each is checked once it is staged, and
# a release build without the flags makes no package. (A package of a debugging or sanitizer build,
# which tests make, goes without _FORTIFY_SOURCE and is no release.)
if(NOT TELLGATE_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(CPACK_TELLGATE_HARDENING_CHECK ${PROJECT_SOURCE_DIR}/tests/packaging/check_hardening.sh)
    set(CPACK_TELLGATE_OBJECTS ${PROJECT_BINARY_DIR}/src)
    set(CPACK_TELLGATE_COMPILER ${CMAKE_CXX_COMPILER})
    set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackagingHardening.cmake)
endif()
include(CPack)
