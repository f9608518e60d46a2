# What a user's system expects of an installed application, and the package
# that carries it: a Debian package on Linux, an installer and a portable zip
# on Windows.
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel Labs")
set(CPACK_PACKAGE_CONTACT "Quorvel Labs <packages@quorvel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "processor times, up time and clocks in LED readouts")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    include(PackagingWindows)
else()
    include(PackagingDebian)
endif()
include(CPack)
