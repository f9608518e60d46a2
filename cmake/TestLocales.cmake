# The date-time tests need real locales; they are compiled into the build tree
# and found through LOCPATH, so nothing on the machine changes.
set(QUORVEL_TEST_LOCALES_DIR "${CMAKE_BINARY_DIR}/locales")
set(_locales en_US de_DE)
set(_outputs)
foreach(_locale IN LISTS _locales)
    set(_out "${QUORVEL_TEST_LOCALES_DIR}/${_locale}.UTF-8")
    list(APPEND _outputs "${_out}/LC_TIME")
    add_custom_command(OUTPUT "${_out}/LC_TIME"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${QUORVEL_TEST_LOCALES_DIR}"
        # localedef exits 1 for warnings about the source files; the locale is still written.
        COMMAND localedef --no-archive -i ${_locale} -f UTF-8 "${_out}" || test -f "${_out}/LC_TIME"
        COMMENT "Compiling the ${_locale}.UTF-8 locale for the tests"
        VERBATIM)
endforeach()
add_custom_target(quorvel_test_locales ALL DEPENDS ${_outputs})
