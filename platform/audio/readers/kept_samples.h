#pragma once

#include "platform/audio/readers/recording_info.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <vector>

namespace hollisk::audio {

// The type a decoder's samples are kept and handed out in without loss.
SampleFormat keptFormatOf(AVSampleFormat format);

// The samples of the last frame a decoder gave, interleaved, in the type the
// recording is read in, and handed out in any type; and, before them, the
// silence that stands for packets lost just before that frame (damaged, or
// skipped by the source), so that a loss costs only its own length.
class KeptSamples {
public:
    void setShape(SampleFormat format, int channels) noexcept
    {
        format_ = format;
        channels_ = channels;
    }
    SampleFormat format() const noexcept { return format_; }

    // The decoded frame the kept samples start at, silence included; -1
    // where none are kept.
    std::int64_t first() const noexcept { return first_; }
    std::int64_t frames() const noexcept;

    void drop() noexcept;

    // Keeps the first `frames` frames of `frame` as those from decoded frame
    // `at` on; keeps none where there is no memory for them.
    void keep(const AVFrame& frame, std::int64_t at, std::int64_t frames) noexcept;
    // The same, with silence from `silentFrom` (at most `at`) up to `at`.
    void keepAfterSilence(const AVFrame& frame, std::int64_t silentFrom, std::int64_t at, std::int64_t frames) noexcept;

    // `count` frames from decoded frame `from`, which are kept, into `out`.
    template <typename Sample> void copyOut(std::int64_t from, std::int64_t count, Sample* out) const noexcept;

private:
    // Calls `use` with the samples of the type kept.
    template <typename Self, typename Use> static void withKept(Self& self, Use&& use)
    {
        switch (self.format_) {
        case SampleFormat::Int16:
            use(self.int16_);
            break;
        case SampleFormat::Int32:
            use(self.int32_);
            break;
        case SampleFormat::Float32:
            use(self.float_);
            break;
        }
    }

    SampleFormat format_ = SampleFormat::Float32;
    int channels_ = 0;
    std::vector<std::int16_t> int16_;
    std::vector<std::int32_t> int32_;
    std::vector<float> float_;
    std::int64_t first_ = -1;
    std::int64_t silentFrames_ = 0; // silence from first_ on, before the frame
};

} // namespace hollisk::audio
