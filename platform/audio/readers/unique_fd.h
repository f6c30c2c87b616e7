/*
 * Ties closing a descriptor to one owner's destructor; ownership passes on only by move
 * construction.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace hollisk::audio {

// An open file descriptor, closed with its owner.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) { }
    ~UniqueFd()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Leaves the source at -1, which its destructor skips, so the descriptor is not closed twice.
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) { }
    UniqueFd& operator=(UniqueFd&&) = delete;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }

private:
    int fd_;
};

} // namespace hollisk::audio
