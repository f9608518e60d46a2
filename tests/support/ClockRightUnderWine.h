#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace quorvel::test {

// Wine hands a clock setting on to the machine, so a Windows test program
// that may set the clock, or start what may, runs only where it can see for
// itself that it runs under wine as a Linux process without CAP_SYS_TIME:
// wine shows the Linux file system as drive Z:, and /proc/self is then this
// very process.
inline bool ClockRightProvenAbsent() {
    constexpr int kCapSysTime = 25;
    std::ifstream status("Z:\\proc\\self\\status");
    int seen = 0;
    for (std::string line; std::getline(status, line);) {
        for (const char* field : {"CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:"}) {
            if (line.rfind(field, 0) == 0) {
                ++seen;
                if ((std::strtoull(line.c_str() + 7, nullptr, 16) >> kCapSysTime) & 1U) {
                    return false;
                }
            }
        }
    }
    return seen == 5;
}

} // namespace quorvel::test
