#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hollisk::bench {

// The reading end of a named pipe that a player writes its output to. It
// opens without waiting for the writer, and reads with a deadline, so a
// player that never writes cannot hang the benchmark.
class FifoReader {
public:
    // Makes the pipe at `path` (removed again by the destructor) and opens it.
    explicit FifoReader(std::string path);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    enum class Result { Data, TimedOut, Ended };
    // Appends at most `limit` bytes of what is waiting, waiting for some up
    // to `wait`. Ended once the writer has closed its end.
    Result readSome(std::vector<char>& into, std::size_t limit, std::chrono::milliseconds wait);

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace hollisk::bench
