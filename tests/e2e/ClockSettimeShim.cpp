// Preloaded into the system's time service in a test: its clock_settime
// succeeds without touching the clock, and writes down the target it was
// given (one line a call) in the file that QUORVEL_SHIM_LOG names. Nothing
// else is changed.
#include <cstdio>
#include <cstdlib>
#include <ctime>

extern "C" int clock_settime(clockid_t clock, const struct timespec* target) {
    if (const char* path = std::getenv("QUORVEL_SHIM_LOG")) {
        if (std::FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "clock_settime %d %lld.%09ld\n", static_cast<int>(clock),
                         static_cast<long long>(target->tv_sec), target->tv_nsec);
            std::fclose(log);
        }
    }
    return 0;
}
