#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace hollisk::audio {

// The gain ramp over the last frames of a play that nothing follows: the
// first frame rendered gets framesAfterFirst / length, each next one 1/length
// less, so the play's last frame is 0.
struct FadeOut {
    std::int64_t framesAfterFirst = 0;
    std::int64_t length = 0;

    bool isActive() const noexcept { return length > 0; }
};

// Keeps the output free of clicks without moving any start or end point.
//
// Where the output jumps (a play starts after silence or after another play,
// or silence starts under a sounding play) it adds to each channel the step
// between the last frame sent and the new first frame, decaying linearly to
// nothing over a short window; the output thus leaves from where it was and
// reaches the recording's own frames at the end of the window. Outside the
// windows, and outside fades, frames pass unchanged.
//
// Owned by the audio callback: no allocation after construction.
template <typename Sample> class EdgeSmoother {
public:
    EdgeSmoother(int channels, std::int64_t windowFrames)
        : channels_(static_cast<std::size_t>(channels)),
          window_(std::max<std::int64_t>(windowFrames, 1)),
          last_(channels_, 0.0),
          offset_(channels_, 0.0)
    {
    }

    // The next frame rendered does not continue the last one: `nextFrame` is
    // the first frame of what comes, nullptr for silence.
    void beginJump(const Sample* nextFrame) noexcept
    {
        bool anyStep = false;
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            const double next = nextFrame != nullptr ? static_cast<double>(nextFrame[channel]) : 0.0;
            offset_[channel] = last_[channel] - next;
            anyStep = anyStep || offset_[channel] != 0.0;
        }
        remaining_ = anyStep ? window_ : 0;
    }

    // Starts over from silence, as after opening a new output.
    void reset() noexcept
    {
        std::fill(last_.begin(), last_.end(), 0.0);
        remaining_ = 0;
    }

    bool isSmoothing() const noexcept { return remaining_ > 0; }

    // Renders `frames` frames from `source` (nullptr: silence) into `out`.
    void render(const Sample* source, Sample* out, std::int64_t frames, FadeOut fade) noexcept
    {
        std::int64_t frame = 0;
        for (; frame < frames && (remaining_ > 0 || fade.isActive()); ++frame) {
            // The step shrinks by one part in (window + 1) each frame, so the
            // first frame is already off the last one and the window's end
            // meets the recording.
            const double weight = static_cast<double>(remaining_) / static_cast<double>(window_ + 1);
            const double gain = fade.isActive()
                ? static_cast<double>(fade.framesAfterFirst - frame) / static_cast<double>(fade.length)
                : 1.0;
            const std::size_t base = static_cast<std::size_t>(frame) * channels_;
            for (std::size_t channel = 0; channel < channels_; ++channel) {
                const double input = source != nullptr ? static_cast<double>(source[base + channel]) : 0.0;
                const Sample value = toSample((input + offset_[channel] * weight) * gain);
                out[base + channel] = value;
                last_[channel] = static_cast<double>(value);
            }
            if (remaining_ > 0) {
                --remaining_;
            }
        }
        if (frame == frames) {
            return;
        }

        // Beyond the windows the recording (or exact silence) passes unchanged.
        const std::size_t start = static_cast<std::size_t>(frame) * channels_;
        const std::size_t count = static_cast<std::size_t>(frames - frame) * channels_;
        if (source != nullptr) {
            std::copy_n(source + start, count, out + start);
        } else {
            std::fill_n(out + start, count, Sample{});
        }
        const std::size_t lastFrame = start + count - channels_;
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            last_[channel] = static_cast<double>(out[lastFrame + channel]);
        }
    }

    static Sample toSample(double value) noexcept
    {
        if constexpr (std::is_integral_v<Sample>) {
            constexpr double lowest = static_cast<double>(std::numeric_limits<Sample>::min());
            constexpr double highest = static_cast<double>(std::numeric_limits<Sample>::max());
            const double rounded = std::round(value);
            if (rounded <= lowest) {
                return std::numeric_limits<Sample>::min();
            }
            if (rounded >= highest) {
                return std::numeric_limits<Sample>::max();
            }
            return static_cast<Sample>(rounded);
        } else {
            return static_cast<Sample>(value);
        }
    }

private:
    const std::size_t channels_;
    const std::int64_t window_;
    std::vector<double> last_; // the last frame sent, per channel
    std::vector<double> offset_; // the step being smoothed away, per channel
    std::int64_t remaining_ = 0; // frames left in the smoothing window
};

} // namespace hollisk::audio
