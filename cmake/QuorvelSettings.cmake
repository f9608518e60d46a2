# Build settings: everything the program would otherwise have built in.
set(QUORVEL_LINK_CAPTION "Quorvel 1.0 by Quorvel Labs - https://www.quorvel.example"
    CACHE STRING "Caption of the link label; it ends with the maker's address")
set(QUORVEL_MAKER_URL "https://www.quorvel.example"
    CACHE STRING "The maker's web page; a click on the link opens it with a trailing /")

set(QUORVEL_ZONE_HOST_0 "africa.pool.ntp.org" CACHE STRING "Time server of the Africa zone")
set(QUORVEL_ZONE_HOST_1 "asia.pool.ntp.org" CACHE STRING "Time server of the Asia zone")
set(QUORVEL_ZONE_HOST_2 "europe.pool.ntp.org" CACHE STRING "Time server of the Europe zone")
set(QUORVEL_ZONE_HOST_3 "north-america.pool.ntp.org" CACHE STRING "Time server of the North America zone")
set(QUORVEL_ZONE_HOST_4 "oceania.pool.ntp.org" CACHE STRING "Time server of the Oceania zone")
set(QUORVEL_ZONE_HOST_5 "south-america.pool.ntp.org" CACHE STRING "Time server of the South America zone")
set(QUORVEL_ZONE_HOST_6 "pool.ntp.org" CACHE STRING "Time server of the global pool")
set(QUORVEL_NTP_PORT "123" CACHE STRING "UDP port of the time servers")
set(QUORVEL_NTS_HOST_0 "time.cloudflare.com" CACHE STRING "First time server that offers NTS")
set(QUORVEL_NTS_HOST_1 "nts.netnod.se" CACHE STRING "Second time server that offers NTS")
set(QUORVEL_NTS_HOST_2 "ptbtime1.ptb.de" CACHE STRING "Third time server that offers NTS")
set(QUORVEL_NTS_HOST_3 "ntppool1.time.nl" CACHE STRING "Fourth time server that offers NTS")
set(QUORVEL_NTS_KE_PORT "4460" CACHE STRING "TCP port of the NTS servers' key exchange")
# Not a cache entry on purpose: the pool's servers ask clients for no more
# than a request every half hour, so only a loopback test build, in its own
# scope, may run the internet clock's timing faster (by this divisor).
set(QUORVEL_CLOCK_TIME_DIVISOR 1)

# The day the build was configured (SOURCE_DATE_EPOCH's, where that is set),
# as days since 30 December 1899: no server's reply can be dated before it.
string(TIMESTAMP _quorvel_built_seconds "%s" UTC)
math(EXPR QUORVEL_BUILT_ON_DAY "${_quorvel_built_seconds} / 86400 + 25569")

set(QUORVEL_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
set(_QUORVEL_SETTINGS_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in")

# Writes BuildSettings.h for the settings in scope into DIR. A test build of the
# program calls it in a function scope with its own zone hosts and port.
function(quorvel_write_build_settings dir)
    configure_file("${_QUORVEL_SETTINGS_TEMPLATE}" "${dir}/BuildSettings.h" @ONLY)
endfunction()

quorvel_write_build_settings("${QUORVEL_GENERATED_DIR}/settings")

# The version and copyright as the Windows resources state them, from the
# project's version and the year the licence names.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" _copyright REGEX "^Copyright" LIMIT_COUNT 1)
string(REGEX MATCH "[0-9][0-9][0-9][0-9]" QUORVEL_COPYRIGHT_YEAR "${_copyright}")
set(QUORVEL_VERSION_DIR "${QUORVEL_GENERATED_DIR}/version")
configure_file("${CMAKE_CURRENT_LIST_DIR}/ProgramVersion.h.in" "${QUORVEL_VERSION_DIR}/ProgramVersion.h"
               @ONLY)
