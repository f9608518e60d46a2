# The icon's pictures are painted at build time by a small tool of our own.
set(QUORVEL_ICON_SIZES 256 128 96 72 64 48 32 24 16)
set(QUORVEL_ICON_DIR "${QUORVEL_GENERATED_DIR}/icons")

# A cross build cannot run what it builds for its target: the tool is built
# for the machine that builds, with that machine's compiler and Qt, as a
# project of its own, from the same source, so it never goes stale.
if(CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    set(_host_tools_dir "${CMAKE_BINARY_DIR}/host-tools")
    set(_painter "${_host_tools_dir}/quorvel_icon_painter")
    ExternalProject_Add(quorvel_host_tools
        SOURCE_DIR "${PROJECT_SOURCE_DIR}/tools/host"
        BINARY_DIR "${_host_tools_dir}"
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS "${_painter}")
    set(_painter_depends quorvel_host_tools)
else()
    add_executable(quorvel_icon_painter "${PROJECT_SOURCE_DIR}/tools/IconPainter.cpp")
    target_link_libraries(quorvel_icon_painter PRIVATE Qt6::Gui quorvel_warnings)
    set(_painter "$<TARGET_FILE:quorvel_icon_painter>")
    set(_painter_depends quorvel_icon_painter)
endif()

set(_icon_files)
set(_icon_pixels)
foreach(_size IN LISTS QUORVEL_ICON_SIZES)
    list(APPEND _icon_files "${QUORVEL_ICON_DIR}/quorvel-${_size}.png")
    list(APPEND _icon_pixels "${QUORVEL_ICON_DIR}/quorvel-${_size}.rgba")
endforeach()
# Cached, so that the installer's packaging, set up above this folder, sees it.
set(QUORVEL_ICON_ICO "${QUORVEL_ICON_DIR}/quorvel.ico" CACHE INTERNAL "The program's icon file")
add_custom_command(OUTPUT ${_icon_files} ${_icon_pixels} "${QUORVEL_ICON_ICO}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${QUORVEL_ICON_DIR}"
    COMMAND "${_painter}" "${QUORVEL_ICON_DIR}"
    DEPENDS ${_painter_depends} "${PROJECT_SOURCE_DIR}/tools/IconPainter.cpp"
    COMMENT "Painting the application icon")
add_custom_target(quorvel_icon_pictures DEPENDS "${QUORVEL_ICON_ICO}")
# The program carries the bare pixels, stored as they are: compressed, they
# would need inflating again at every start.
qt_add_resources(quorvel_app icons PREFIX /icons BASE "${QUORVEL_ICON_DIR}" FILES ${_icon_pixels}
                 OPTIONS --no-compress)

if(NOT WIN32)
    foreach(_size IN LISTS QUORVEL_ICON_SIZES)
        install(FILES "${QUORVEL_ICON_DIR}/quorvel-${_size}.png"
                DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
                RENAME quorvel.png)
    endforeach()
endif()
