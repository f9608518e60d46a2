# libFuzzer target for the reply handling; the fuzz preset builds it with
# clang and instruments every layer under it for coverage.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUORVEL_BUILD_FUZZ needs clang (libFuzzer); use the fuzz preset")
endif()

set(_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
add_executable(sntp_reply_fuzz "${CMAKE_CURRENT_LIST_DIR}/ReplyFuzzTarget.cpp")
target_link_libraries(sntp_reply_fuzz PRIVATE quorvel_sntp quorvel_platform_posix quorvel_warnings)
target_compile_options(sntp_reply_fuzz PRIVATE ${_fuzz_flags})
target_link_options(sntp_reply_fuzz PRIVATE ${_fuzz_flags})

# A short run over the seed corpus. New inputs go to a scratch folder in the
# build tree so that the test leaves the source tree as it was.
set(_fuzz_scratch "${CMAKE_CURRENT_BINARY_DIR}/fuzz-scratch")
file(MAKE_DIRECTORY "${_fuzz_scratch}")
add_test(NAME sntp_reply_fuzz_short
         COMMAND sntp_reply_fuzz -runs=20000 -seed=1 -max_total_time=120 -timeout=10
                 "-artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/"
                 "${_fuzz_scratch}" "${CMAKE_CURRENT_LIST_DIR}/fuzz-corpus")
set_tests_properties(sntp_reply_fuzz_short PROPERTIES TIMEOUT 180)

# The NTS key exchange's records and the NTP extension fields of a reply,
# fuzzed the same way, each from a seed corpus of its own.
if(QUORVEL_WITH_NTS)
    foreach(_target ke_records reply_fields)
        if(_target STREQUAL ke_records)
            set(_source KeRecordsFuzzTarget.cpp)
            set(_corpus fuzz-corpus-ke)
        else()
            set(_source ReplyFieldsFuzzTarget.cpp)
            set(_corpus fuzz-corpus-reply)
        endif()
        add_executable(nts_${_target}_fuzz "${PROJECT_SOURCE_DIR}/tests/nts/${_source}")
        target_link_libraries(nts_${_target}_fuzz PRIVATE quorvel_nts quorvel_warnings)
        target_compile_options(nts_${_target}_fuzz PRIVATE ${_fuzz_flags})
        target_link_options(nts_${_target}_fuzz PRIVATE ${_fuzz_flags})
        set(_scratch "${CMAKE_CURRENT_BINARY_DIR}/nts-${_target}-fuzz-scratch")
        file(MAKE_DIRECTORY "${_scratch}")
        add_test(NAME nts_${_target}_fuzz_short
                 COMMAND nts_${_target}_fuzz -runs=20000 -seed=1 -max_total_time=120 -timeout=10
                         "-artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/"
                         "${_scratch}" "${PROJECT_SOURCE_DIR}/tests/nts/${_corpus}")
        set_tests_properties(nts_${_target}_fuzz_short PROPERTIES TIMEOUT 180)
    endforeach()
endif()
