# The Windows test programs: in a cross build they run under wine, each as one
# ctest test (a wine start costs about a second, too much for one per test case).
# They share one wine prefix inside the build tree, made by a setup test
# before the first of them and whose wineserver a cleanup test ends after the last.
set(QUORVEL_WINE_FIXTURE "")
set(QUORVEL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
# No Mono or Gecko installers: console programs need neither.
set(QUORVEL_WINE_ENVIRONMENT
    "WINEPREFIX=${QUORVEL_WINEPREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=d")

if(CMAKE_CROSSCOMPILING AND QUORVEL_WINE)
    set(QUORVEL_WINE_FIXTURE wine_prefix)
    get_filename_component(_wine_dir "${QUORVEL_WINE}" DIRECTORY)
    find_program(QUORVEL_WINESERVER NAMES wineserver HINTS "${_wine_dir}" PATHS /usr/lib/wine
                 NO_CMAKE_FIND_ROOT_PATH)
    add_test(NAME wine_prefix_setup COMMAND "${QUORVEL_WINE}" wineboot --init)
    set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix
                         ENVIRONMENT "${QUORVEL_WINE_ENVIRONMENT}" TIMEOUT 180)
    if(QUORVEL_WINESERVER)
        # A server that already went away on its own (it lingers 3 s) is no failure.
        add_test(NAME wine_prefix_cleanup COMMAND sh -c "\"$0\" -k || true" "${QUORVEL_WINESERVER}")
        set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine_prefix
                             ENVIRONMENT "${QUORVEL_WINE_ENVIRONMENT}")
    endif()
endif()

# quorvel_add_windows_test(PROGRAM [TEST_NAME NAME] [ENVIRONMENT NAME=VALUE...] [ARGS ...])
function(quorvel_add_windows_test name)
    set(options)
    set(one_value TEST_NAME)
    set(multi_value ENVIRONMENT ARGS)
    cmake_parse_arguments(PARSE_ARGV 1 _wt "${options}" "${one_value}" "${multi_value}")
    if(NOT _wt_TEST_NAME)
        set(_wt_TEST_NAME ${name})
    endif()
    add_test(NAME ${_wt_TEST_NAME} COMMAND ${name} ${_wt_ARGS})
    if(QUORVEL_WINE_FIXTURE)
        set_tests_properties(${_wt_TEST_NAME} PROPERTIES FIXTURES_REQUIRED ${QUORVEL_WINE_FIXTURE}
                             ENVIRONMENT "${QUORVEL_WINE_ENVIRONMENT};${_wt_ENVIRONMENT}")
    elseif(_wt_ENVIRONMENT)
        set_tests_properties(${_wt_TEST_NAME} PROPERTIES ENVIRONMENT "${_wt_ENVIRONMENT}")
    endif()
endfunction()
