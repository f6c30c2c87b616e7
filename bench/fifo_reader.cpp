#include "bench/fifo_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace hollisk::bench {

FifoReader::FifoReader(std::string path) : path_(std::move(path))
{
    unlink(path_.c_str());
    if (mkfifo(path_.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo " + path_ + ": " + std::strerror(errno));
    fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("open " + path_ + ": " + std::strerror(errno));
}

FifoReader::~FifoReader()
{
    if (fd_ >= 0)
        close(fd_);
    unlink(path_.c_str());
}

FifoReader::Result FifoReader::readSome(std::vector<char>& into, std::size_t limit, std::chrono::milliseconds wait)
{
    // Until a writer has opened the pipe, poll() reports nothing at all, so
    // only a writer that has come and gone reads as the end.
    pollfd watched{fd_, POLLIN, 0};
    const int ready = poll(&watched, 1, static_cast<int>(wait.count()));
    if (ready <= 0)
        return Result::TimedOut;
    const std::size_t before = into.size();
    into.resize(before + limit);
    const ssize_t got = read(fd_, into.data() + before, limit);
    into.resize(before + static_cast<std::size_t>(got > 0 ? got : 0));
    if (got > 0)
        return Result::Data;
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return Result::TimedOut;
    return Result::Ended;
}

} // namespace hollisk::bench
