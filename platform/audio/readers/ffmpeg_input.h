#pragma once

#include "platform/audio/readers/ffmpeg_handles.h"

#include <chrono>
#include <cstdint>

namespace hollisk::audio {

// The file as FFmpeg reads it: the descriptor the recording was opened
// with, never its path again, through an I/O context of our own; a deadline
// that FFmpeg's demuxers consult while they probe and open it, and that
// every read of the file through the context keeps; and bounds on
// what they may read and allocate. No demuxer opens another file or address
// on a recording's behalf (a playlist, a reference movie).
class FfmpegInput {
public:
    using Clock = std::chrono::steady_clock;

    // Throws std::bad_alloc where the I/O context cannot be made.
    FfmpegInput(int fd, std::int64_t size);
    FfmpegInput(const FfmpegInput&) = delete;
    FfmpegInput& operator=(const FfmpegInput&) = delete;

    int fd() const noexcept { return fd_; }
    std::int64_t size() const noexcept { return size_; }

    // The container FFmpeg finds in the file's first bytes; null where it
    // finds none.
    const AVInputFormat* probe() noexcept;

    // Lets a demuxer read this input, bounded as above.
    void attach(AVFormatContext& format) noexcept;

    void setDeadline(Clock::time_point deadline) noexcept
    {
        timed_ = true;
        deadline_ = deadline;
    }
    void dropDeadline() noexcept { timed_ = false; }
    Clock::time_point deadline() const noexcept { return deadline_; }
    bool timedOut() const noexcept { return timed_ && Clock::now() > deadline_; }

private:
    static int readPacket(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    static int interrupted(void* opaque);

    int fd_;
    std::int64_t size_;
    std::int64_t offset_ = 0;
    bool timed_ = false;
    Clock::time_point deadline_;
    IoContext io_;
};

} // namespace hollisk::audio
