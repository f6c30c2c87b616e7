#include "platform/audio/readers/sndfile_open.h"

#include <fcntl.h>
#include <unistd.h>

namespace hollisk::audio {

// libsndfile reads the descriptor from its current offset. It closes a
// descriptor it refuses even when told not to, so it is given a copy of its
// own, which it closes with its handle.
SNDFILE* openFromStart(int fd, SF_INFO& header) noexcept
{
    header = SF_INFO{};
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return nullptr;
    }
    if (::lseek(copy, 0, SEEK_SET) != 0) {
        ::close(copy);
        return nullptr;
    }
    return sf_open_fd(copy, SFM_READ, &header, SF_TRUE);
}

} // namespace hollisk::audio
