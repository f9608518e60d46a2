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
