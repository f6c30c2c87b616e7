/*
 * Wraps the pull callback of another output and stamps the first call and the first buffer that is
 * not all zero bytes, each once.
 */
#include "bench/timed_audio_output.h"

#include "bench/process_stats.h"

#include <algorithm>

namespace hollisk::bench {

void TimedAudioOutput::open(const audio::OutputFormat& format, PullCallback pull)
{
    // Runs on the output's thread, so it only scans and stores: no lock, no allocation.
    output_->open(format, [pull = std::move(pull), firstSound = firstSound_](std::span<std::byte> buffer) {
        // The pull must run first, since it fills the buffer that is scanned below.
        const bool complete = pull(buffer);
        if (firstSound->firstCallNs.load(std::memory_order_relaxed) == 0)
            firstSound->firstCallNs.store(MonotonicNs(), std::memory_order_relaxed);
        // Once sound is stamped, later buffers are no longer scanned.
        if (firstSound->atNs.load(std::memory_order_relaxed) != 0)
            return complete;
        const bool sound = std::any_of(buffer.begin(), buffer.end(), [](std::byte b) { return b != std::byte{0}; });
        if (sound)
            firstSound->atNs.store(MonotonicNs(), std::memory_order_relaxed);
        return complete;
    });
}

} // namespace hollisk::bench
