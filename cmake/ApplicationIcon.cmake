# The icon's pictures are painted at build time by a small tool of our own.
set(QUORVEL_ICON_SIZES 256 128 96 72 64 48 32 24 16)
set(QUORVEL_ICON_DIR "${QUORVEL_GENERATED_DIR}/icons")

add_executable(quorvel_icon_painter "${PROJECT_SOURCE_DIR}/tools/IconPainter.cpp")
target_link_libraries(quorvel_icon_painter PRIVATE Qt6::Gui quorvel_warnings)

set(_icon_files)
set(_icon_pixels)
foreach(_size IN LISTS QUORVEL_ICON_SIZES)
    list(APPEND _icon_files "${QUORVEL_ICON_DIR}/quorvel-${_size}.png")
    list(APPEND _icon_pixels "${QUORVEL_ICON_DIR}/quorvel-${_size}.rgba")
endforeach()
add_custom_command(OUTPUT ${_icon_files} ${_icon_pixels}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${QUORVEL_ICON_DIR}"
    COMMAND quorvel_icon_painter "${QUORVEL_ICON_DIR}"
    DEPENDS quorvel_icon_painter
    COMMENT "Painting the application icon")
# The program carries the bare pixels, stored as they are: compressed, they
# would need inflating again at every start.
qt_add_resources(quorvel_app icons PREFIX /icons BASE "${QUORVEL_ICON_DIR}" FILES ${_icon_pixels}
                 OPTIONS --no-compress)

foreach(_size IN LISTS QUORVEL_ICON_SIZES)
    install(FILES "${QUORVEL_ICON_DIR}/quorvel-${_size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
            RENAME quorvel.png)
endforeach()
