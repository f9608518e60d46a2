# The desktop's view of the installed program, and the Debian package.
set(QUORVEL_APPSTREAM_ID "example.quorvel.Quorvel"
    CACHE STRING "AppStream component id: the maker's domain reversed and the program's name")
set(QUORVEL_SCREENSHOT_URL "${QUORVEL_MAKER_URL}/screenshots/quorvel-main-window.png"
    CACHE STRING "https address where docs/screenshots/quorvel-main-window.png is published")

configure_file("${PROJECT_SOURCE_DIR}/data/quorvel.metainfo.xml.in"
               "${QUORVEL_GENERATED_DIR}/${QUORVEL_APPSTREAM_ID}.metainfo.xml" @ONLY)
install(FILES "${QUORVEL_GENERATED_DIR}/${QUORVEL_APPSTREAM_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${PROJECT_SOURCE_DIR}/data/quorvel.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

# Compressed as Debian keeps them: the best level, and no name or time stamp
# in the header, so that the package is the same from one build to the next.
find_program(GZIP gzip REQUIRED)
set(_packaging_dir "${QUORVEL_GENERATED_DIR}/packaging")
add_custom_command(OUTPUT "${_packaging_dir}/quorvel.1.gz" "${_packaging_dir}/changelog.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_packaging_dir}"
    COMMAND ${GZIP} -n -9 -c "${PROJECT_SOURCE_DIR}/data/quorvel.1" > "${_packaging_dir}/quorvel.1.gz"
    COMMAND ${GZIP} -n -9 -c "${PROJECT_SOURCE_DIR}/data/changelog" > "${_packaging_dir}/changelog.gz"
    DEPENDS "${PROJECT_SOURCE_DIR}/data/quorvel.1" "${PROJECT_SOURCE_DIR}/data/changelog"
    VERBATIM)
add_custom_target(quorvel_packaging_files ALL
    DEPENDS "${_packaging_dir}/quorvel.1.gz" "${_packaging_dir}/changelog.gz")
install(FILES "${_packaging_dir}/quorvel.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${_packaging_dir}/changelog.gz" "${PROJECT_SOURCE_DIR}/data/copyright"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/quorvel")

set(CPACK_GENERATOR DEB)
# One paragraph in lines that fit a terminal: Debian shows it as it stands.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Quorvel shows, in one small window refreshed once a second, LED dot-matrix"
    "readouts of the cumulative processor idle, kernel and user times, the time"
    "since the system started, the date and time of that start and the local"
    "clock. When switched on, it also shows the time of a server of the public"
    "NTP pool zone that the user picks, and it can set the local clock from that"
    "server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUORVEL_MAKER_URL}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's font stands in for its design's by Liberation Sans, whose metrics
# the captions are laid out for; with a wider fallback the check box's is cut off.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2 | fonts-liberation")
# GNOME and KDE run Wayland sessions by default: with the Wayland platform
# plugin the window is a native client there rather than one through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
