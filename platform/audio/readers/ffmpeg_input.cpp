/*
 * Feeds FFmpeg from an open descriptor through callbacks that get this object as their opaque
 * pointer. Reads use pread at offset_, which only readPacket and seek move, so the descriptor's
 * own position plays no part. probe and attach share one I/O context, and the object must stay at
 * its address while FFmpeg holds that context.
 */
#include "platform/audio/readers/ffmpeg_input.h"

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>

namespace hollisk::audio {
namespace {

// What probing and opening may read at most, whatever the file.
constexpr int kProbeBytes = 1 << 20;
constexpr std::int64_t kAnalyzeMicroseconds = 1'000'000;
// No allocation of FFmpeg's own is larger.
constexpr std::size_t kLargestAllocation = std::size_t{64} << 20;
constexpr int kInputBufferBytes = 64 << 10;

int refuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

} // namespace

FfmpegInput::FfmpegInput(int fd, std::int64_t size) : fd_(fd), size_(size)
{
    // Both settings apply to the whole process, so the first input makes them for all later ones.
    static std::once_flag bounded;
    std::call_once(bounded, [] {
        av_max_alloc(kLargestAllocation);
        av_log_set_level(AV_LOG_QUIET); // what goes wrong reaches the user in our message
    });
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kInputBufferBytes));
    if (buffer == nullptr) {
        throw std::bad_alloc();
    }
    io_.reset(avio_alloc_context(buffer, kInputBufferBytes, 0, this, readPacket, nullptr, seek));
    if (!io_) {
        // No context took the buffer over, so it has to be freed by hand.
        av_free(buffer);
        throw std::bad_alloc();
    }
}

const AVInputFormat* FfmpegInput::probe() noexcept
{
    const AVInputFormat* container = nullptr;
    if (av_probe_input_buffer2(io_.get(), &container, "", nullptr, 0, kProbeBytes) < 0) {
        return nullptr;
    }
    return container;
}

void FfmpegInput::attach(AVFormatContext& format) noexcept
{
    format.pb = io_.get();
    // This flag keeps avformat_close_input from closing io_, which belongs to this object.
    format.flags |= AVFMT_FLAG_CUSTOM_IO;
    format.probesize = kProbeBytes;
    format.max_analyze_duration = kAnalyzeMicroseconds;
    format.interrupt_callback = AVIOInterruptCB{interrupted, this};
    format.io_open = refuseOtherFiles;
}

int FfmpegInput::readPacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto* input = static_cast<FfmpegInput*>(opaque);
    // Demuxers consult the interrupt only here and there: a read past the
    // deadline ends whatever loop asked for it.
    if (input->timedOut()) {
        return AVERROR_EXIT;
    }
    const ssize_t got = ::pread(input->fd_, buffer, static_cast<std::size_t>(size), input->offset_);
    if (got < 0) {
        return AVERROR(errno);
    }
    if (got == 0) {
        return AVERROR_EOF;
    }
    input->offset_ += got;
    return static_cast<int>(got);
}

std::int64_t FfmpegInput::seek(void* opaque, std::int64_t offset, int whence)
{
    auto* input = static_cast<FfmpegInput*>(opaque);
    // AVSEEK_FORCE is only a hint that may be combined with the mode, so it is masked off first.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return input->size_;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += input->offset_;
        break;
    case SEEK_END:
        offset += input->size_;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0) {
        return AVERROR(EINVAL);
    }
    // A position past the end is accepted; the next read there gets 0 bytes and reports
    // AVERROR_EOF.
    input->offset_ = offset;
    return offset;
}

int FfmpegInput::interrupted(void* opaque) { return static_cast<const FfmpegInput*>(opaque)->timedOut() ? 1 : 0; }

} // namespace hollisk::audio
