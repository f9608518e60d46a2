# The Windows program as its users expect it: an installer (NSIS) with a
# Start-menu entry, an uninstaller, the licence page and an entry in Apps &
# features, installed per machine into Program Files; and a portable zip of
# the same files. Neither is signed: the project has no code-signing
# certificate, so Windows names no publisher when the installer starts.
set(_windows_docs "${QUORVEL_GENERATED_DIR}/windows")
# Notepad of older Windows shows a file with bare line feeds as one line.
foreach(_doc LICENSE data/changelog)
    get_filename_component(_name "${_doc}" NAME)
    file(READ "${PROJECT_SOURCE_DIR}/${_doc}" _text)
    string(REPLACE "\r\n" "\n" _text "${_text}")
    string(REPLACE "\n" "\r\n" _text "${_text}")
    file(WRITE "${_windows_docs}/${_name}.txt" "${_text}")
endforeach()
install(FILES "${_windows_docs}/LICENSE.txt" "${_windows_docs}/changelog.txt" DESTINATION .)

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_FILE_NAME "Quorvel-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quorvel")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Quorvel")
# The Start-menu entry: the program and the name it is listed by.
set(CPACK_PACKAGE_EXECUTABLES quorvel "Quorvel")
# The installer's title, and the Start-menu folder's name.
set(CPACK_NSIS_PACKAGE_NAME "Quorvel")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_INSTALLED_ICON_NAME quorvel.exe)
set(CPACK_NSIS_MUI_ICON "${QUORVEL_ICON_ICO}")
set(CPACK_NSIS_MUI_UNIICON "${QUORVEL_ICON_ICO}")
set(CPACK_NSIS_URL_INFO_ABOUT "${QUORVEL_MAKER_URL}/")
set(CPACK_NSIS_HELP_LINK "${QUORVEL_MAKER_URL}/")
set(CPACK_NSIS_CONTACT "packages@quorvel.example")
# Crisp at any scale: Windows would otherwise stretch the wizard's pages.
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# Apps & features shows the version beside the name.
set(CPACK_NSIS_DISPLAY_NAME "Quorvel")
# The installer removes an installed copy itself, once it knows that nothing
# runs (CPack's own way asks first and goes on when the removal fails).
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL OFF)
set(QUORVEL_RUNNING_MUTEX "Global\\Quorvel-Running")
configure_file("${CMAKE_CURRENT_LIST_DIR}/windows/Installer.nsh.in"
               "${QUORVEL_GENERATED_DIR}/windows/Installer.nsh" @ONLY)
# A 64-bit installer for a 64-bit program: it writes the 64-bit registry and
# Program Files without redirection, and runs where only 64-bit code can.
# (NSIS takes back quotes for quotes, which CPack's config passes unchanged.)
set(CPACK_NSIS_DEFINES "Target amd64-unicode
!include `${QUORVEL_GENERATED_DIR}/windows/Installer.nsh`")
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "!insertmacro QUORVEL_PREINSTALL")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!insertmacro QUORVEL_INSTALL_ENTRY")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "Call un.QuorvelWaitUntilClosed")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_MUI_FINISHPAGE_RUN quorvel.exe)
set(CPACK_NSIS_UNINSTALL_NAME "Uninstall")
# The zip unpacks into one folder of its own.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
