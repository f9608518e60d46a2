#include "platform/posix/ProcStatProcessorTimes.h"

#include "platform/posix/ProcStatParser.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string_view>

namespace quorvel {

std::optional<TProcessorTimes> TProcStatProcessorTimes::Read() {
    // The aggregate line comes first and is far shorter than this; a read of
    // the head of the file is all that is needed, once a second.
    std::array<char, 512> head{};
    const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    const ssize_t got = ::read(fd, head.data(), head.size());
    ::close(fd);
    if (got <= 0) {
        return std::nullopt;
    }
    const std::string_view text(head.data(), static_cast<std::size_t>(got));
    if (text.find('\n') == std::string_view::npos) {
        return std::nullopt;
    }
    return ParseProcStatCpuLine(text, ::sysconf(_SC_CLK_TCK));
}

} // namespace quorvel
