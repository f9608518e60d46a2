# The Windows test programs of a cross build run under wine, each as one ctest
# test (a wine start costs about a second, too much for one per test case).
# They share one wine prefix inside the build tree, made by a setup test
# before the first of them and whose wineserver a cleanup test ends after the last.
set(QUORVEL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
# No Mono or Gecko installers: console programs need neither.
set(QUORVEL_WINE_ENVIRONMENT
    "WINEPREFIX=${QUORVEL_WINEPREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=d")

if(QUORVEL_WINE)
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

# Extra NAME=VALUE pairs after the program go into its environment.
function(quorvel_add_wine_test name)
    set(options)
    set(one_value TEST_NAME)
    set(multi_value ENVIRONMENT ARGS)
    cmake_parse_arguments(PARSE_ARGV 1 _wt "${options}" "${one_value}" "${multi_value}")
    if(NOT _wt_TEST_NAME)
        set(_wt_TEST_NAME ${name})
    endif()
    add_test(NAME ${_wt_TEST_NAME} COMMAND ${name} ${_wt_ARGS})
    set_tests_properties(${_wt_TEST_NAME} PROPERTIES FIXTURES_REQUIRED wine_prefix
                         ENVIRONMENT "${QUORVEL_WINE_ENVIRONMENT};${_wt_ENVIRONMENT}")
endfunction()
