# The icon's pictures are painted at build time by a small tool of our own.
set(QUORVEL_ICON_SIZES 256 128 96 72 64 48 32 24 16)
set(QUORVEL_ICON_DIR "${QUORVEL_GENERATED_DIR}/icons")

add_executable(quorvel_icon_painter "${CMAKE_SOURCE_DIR}/tools/IconPainter.cpp")
target_link_libraries(quorvel_icon_painter PRIVATE Qt6::Gui)
quorvel_set_warnings(quorvel_icon_painter)

set(_icon_files)
set(_qrc_entries)
foreach(_size IN LISTS QUORVEL_ICON_SIZES)
    list(APPEND _icon_files "${QUORVEL_ICON_DIR}/quorvel-${_size}.png")
    string(APPEND _qrc_entries "    <file>quorvel-${_size}.png</file>\n")
endforeach()
add_custom_command(OUTPUT ${_icon_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${QUORVEL_ICON_DIR}"
    COMMAND quorvel_icon_painter "${QUORVEL_ICON_DIR}"
    DEPENDS quorvel_icon_painter
    COMMENT "Painting the application icon")
file(WRITE "${QUORVEL_ICON_DIR}/icons.qrc.in"
    "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/icons\">\n${_qrc_entries}  </qresource>\n</RCC>\n")
configure_file("${QUORVEL_ICON_DIR}/icons.qrc.in" "${QUORVEL_ICON_DIR}/icons.qrc" COPYONLY)
set_source_files_properties("${QUORVEL_ICON_DIR}/icons.qrc" PROPERTIES
    OBJECT_DEPENDS "${_icon_files}")
set(QUORVEL_ICON_QRC "${QUORVEL_ICON_DIR}/icons.qrc")

foreach(_size IN LISTS QUORVEL_ICON_SIZES)
    install(FILES "${QUORVEL_ICON_DIR}/quorvel-${_size}.png"
            DESTINATION "share/icons/hicolor/${_size}x${_size}/apps" RENAME quorvel.png)
endforeach()
